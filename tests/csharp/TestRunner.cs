// A small test runner for the binding's tests: every public method marked
// [Test] of every class in this assembly runs once, in a fresh object; a
// failed Check or any exception fails it, Skip skips it. Prints one line per
// test and exits 1 when any failed.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Reflection;

namespace Korvane.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class TestAttribute : Attribute { }

    public sealed class CheckFailed : Exception
    {
        public CheckFailed(string message) : base(message) { }
    }

    public sealed class Skipped : Exception
    {
        public Skipped(string reason) : base(reason) { }
    }

    public static class Expect
    {
        public static void True(bool condition, string what)
        {
            if (!condition)
                throw new CheckFailed(what);
        }

        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new CheckFailed(what + ": expected " + expected + ", got " + actual);
        }

        /// <summary>Runs action, which must throw a TException; returns it.</summary>
        public static TException Throws<TException>(Action action, string what) where TException : Exception
        {
            try
            {
                action();
            }
            catch (TException expected)
            {
                return expected;
            }
            catch (Exception other)
            {
                throw new CheckFailed(what + ": expected " + typeof(TException).Name + ", got " + other.GetType().Name +
                                      ": " + other.Message);
            }
            throw new CheckFailed(what + ": expected " + typeof(TException).Name + ", nothing was thrown");
        }

        public static void Skip(string reason)
        {
            throw new Skipped(reason);
        }
    }

    public static class TestRunner
    {
        public static int Main(string[] arguments)
        {
            IEnumerable<MethodInfo> tests = typeof(TestRunner).Assembly.GetTypes()
                .SelectMany(type => type.GetMethods(BindingFlags.Public | BindingFlags.Instance))
                .Where(method => method.GetCustomAttributes(typeof(TestAttribute), false).Length > 0)
                .OrderBy(method => method.DeclaringType.Name + "." + method.Name, StringComparer.Ordinal);
            if (arguments.Length > 0)
                tests = tests.Where(method => arguments.Any(name => (method.DeclaringType.Name + "." + method.Name).Contains(name)));
            int passed = 0, failed = 0, skipped = 0;
            foreach (MethodInfo test in tests)
            {
                string name = test.DeclaringType.Name + "." + test.Name;
                Stopwatch clock = Stopwatch.StartNew();
                try
                {
                    object fixture = Activator.CreateInstance(test.DeclaringType);
                    try
                    {
                        test.Invoke(fixture, null);
                    }
                    finally
                    {
                        var disposable = fixture as IDisposable;
                        if (disposable != null)
                            disposable.Dispose();
                    }
                    ++passed;
                    Console.WriteLine("PASS " + name + " (" + clock.ElapsedMilliseconds + " ms)");
                }
                catch (Exception error)
                {
                    Exception cause = error is TargetInvocationException && error.InnerException != null ? error.InnerException : error;
                    if (cause is Skipped)
                    {
                        ++skipped;
                        Console.WriteLine("SKIP " + name + ": " + cause.Message);
                    }
                    else
                    {
                        ++failed;
                        Console.WriteLine("FAIL " + name + " (" + clock.ElapsedMilliseconds + " ms): " +
                                          (cause is CheckFailed ? cause.Message : cause.ToString()));
                    }
                }
            }
            Console.WriteLine(passed + " passed, " + failed + " failed, " + skipped + " skipped");
            return failed > 0 || passed + skipped == 0 ? 1 : 0;
        }
    }
}
