#pragma once
// The desktop's file manager and default handlers, as the core sees them.
#include <memory>
#include <string>

namespace tavro {

class FileManagerService {
 public:
  virtual ~FileManagerService() = default;
  // Opens the folder holding `absolute_path` with the item selected. Never
  // blocks; falls back to opening the containing folder, failures ignored.
  virtual void show_item(const std::string& absolute_path) = 0;
  // Opens a folder (or file) with the desktop's default handler. Never blocks.
  virtual void open_with_default_handler(const std::string& absolute_path) = 0;
};

// Implemented by the platform layer (the session bus and GIO on Linux). Its
// replies arrive on the main context of the thread that calls it.
std::unique_ptr<FileManagerService> make_desktop_file_manager_service();

}  // namespace tavro
