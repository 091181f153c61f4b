// Written as a file of transport/ would be: the stream layer sits above it,
// so this include must not compile.
#include "stream/IStream.h"
