// The OBJ parser's implementation, compiled once into the core library. It has a file of its
// own so that a program that compiles the parser itself (a test or benchmark) keeps its own
// copy: the linker then never takes this object from the library, and the two cannot clash.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
