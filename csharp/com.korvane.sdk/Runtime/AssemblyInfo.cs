using System.Runtime.CompilerServices;

// The binding's tests compare the native records with the C compiler's.
[assembly: InternalsVisibleTo("Korvane.Tests")]
