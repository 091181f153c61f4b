#pragma once

// Counts every heap allocation of the program it is linked into, from
// operator new or straight from malloc (as Eigen does), by replacing the C
// allocation functions. A program that links it is a program of its own, and
// never built under a sanitizer, whose allocator forbids the replacement.

// The allocations so far.
long allocationCount();
// The allocations made by the calling thread so far.
long allocationCountOnThisThread();
