// The one translation unit that holds the glTF reader. Draco meshes are decoded by the model
// loader itself, which checks every index the document gives before it touches the data.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
