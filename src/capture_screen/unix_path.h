// Component-wise views of a Unix path given as bytes, with the rules the capture workspace code
// relies on: repeated "/" and "." after the first component are ignored, a trailing "/" names the
// same directory, and ".." is a component of its own (never resolved, and never a file name).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvo::unix_path {

// The last component when it is a plain name: absent for "", "/", "." and paths ending in "..".
// "a/b/" and "a/b/." both give "b".
std::optional<std::string_view> file_name(std::string_view path);

// The path without its last component, as a prefix of `path` without trailing "/" or ".":
// "a/b/" gives "a", "/a" gives "/", "a" gives "" and "a/.." gives "a". Absent for "" and for a
// root.
std::optional<std::string_view> parent(std::string_view path);

// `base` followed by `name`, with one "/" between them unless `base` is empty or already ends in
// "/". `name` is a single relative component.
std::string join(std::string_view base, std::string_view name);

}  // namespace zarvo::unix_path
