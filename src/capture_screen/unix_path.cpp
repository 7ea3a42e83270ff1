// Splitting a Unix path into components: an optional root ("/") or leading "." first, then the
// non-empty pieces between separators, except "." pieces, which name nothing.
#include "capture_screen/unix_path.h"

#include <vector>

namespace zarvo::unix_path {

namespace {

enum class ComponentKind { Root, CurrentDir, ParentDir, Normal };

struct Component {
  ComponentKind kind;
  std::string_view text;
  std::size_t end;  // offset just past the component in the path
};

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t pos = 0;
  if (!path.empty() && path.front() == '/') {
    out.push_back({ComponentKind::Root, path.substr(0, 1), 1});
    pos = 1;
  } else if (path == "." || path.starts_with("./")) {
    // Only a leading "." survives as a component: "./a" is relative to the current directory.
    out.push_back({ComponentKind::CurrentDir, path.substr(0, 1), 1});
    pos = 1;
  }
  while (pos < path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    const std::string_view piece = path.substr(pos, next - pos);
    if (piece == "..") {
      out.push_back({ComponentKind::ParentDir, piece, next});
    } else if (!piece.empty() && piece != ".") {
      out.push_back({ComponentKind::Normal, piece, next});
    }
    pos = next + 1;
  }
  return out;
}

}  // namespace

std::optional<std::string_view> file_name(std::string_view path) {
  const std::vector<Component> parts = components(path);
  if (parts.empty() || parts.back().kind != ComponentKind::Normal) return std::nullopt;
  return parts.back().text;
}

std::optional<std::string_view> parent(std::string_view path) {
  const std::vector<Component> parts = components(path);
  if (parts.empty() || parts.back().kind == ComponentKind::Root) return std::nullopt;
  if (parts.size() == 1) return path.substr(0, 0);
  return path.substr(0, parts[parts.size() - 2].end);
}

std::string join(std::string_view base, std::string_view name) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace zarvo::unix_path
