// The yardstick of bench_startup: a C++ hello world built with the project's flags.
#include <iostream>

int main() { std::cout << "hello\n"; }
