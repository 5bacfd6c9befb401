// The program of a layer's link check (cmake/Layers.cmake): it does nothing and is never run.
// Linked with every object of one layer and only the layers below it, it fails to link when
// the layer uses a symbol that only a layer above it defines.
int main() { return 0; }
