#pragma once
// How tests reach what only tests use of a class: the class makes TestSeam<itself> its friend, and
// a test header defines TestSeam<Class>. The program defines none, so its code cannot lean on
// those members.
template <typename Class>
struct TestSeam;
