#pragma once
// Whether the web views draw through the GPU. Compositing that a software GL
// (llvmpipe and its kin) emulates on the CPU is no faster than WebKit's own
// CPU painting, yet keeps a GL context, its texture copies and the GPU
// painter's caches in every web process: about half of an idle window's memory,
// and a slower first page. So the web views composite only where a GPU can do
// the work, and paint without compositing elsewhere.
#include <string>

namespace tavro::platform {

// True when `dri_dir` holds a DRM render node ("renderD128", …): a GPU that
// GL can render on. False when the folder is missing or has none.
bool has_gpu_render_node(const std::string& dri_dir = "/dev/dri");

// The decision from what the machine offers: a render node, and Mesa's
// LIBGL_ALWAYS_SOFTWARE (null when unset), which forces software GL even with one.
bool prefer_gpu_compositing(bool render_node, const char* libgl_always_software);

// The same for this machine and environment.
bool prefer_gpu_compositing();

}  // namespace tavro::platform
