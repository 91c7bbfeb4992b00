// library_hooks.cpp: CVelmorApp, the library's one application object, made at load and
// destroyed at unload.
namespace velmor::config {
namespace {

// Owns nothing and does no work of its own: it marks where the library's load and unload hooks
// run, ahead of the working-directory string that is constructed on first use.
class CVelmorApp {
 public:
  CVelmorApp() = default;
  ~CVelmorApp() = default;
};

[[maybe_unused]] const CVelmorApp the_app;

}  // namespace
}  // namespace velmor::config
