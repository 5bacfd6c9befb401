// A call up the layering that the include check cannot see: the scan cache's function declared
// here by hand instead of through its header. tests/layering/CMakeLists.txt builds it as a layer
// over one that lies below the scanner, where it must fail to link, and over the scanner itself,
// where it links.
namespace vosterly {
void clear_scan_cache();

void planted_upward_call() { clear_scan_cache(); }
}  // namespace vosterly
