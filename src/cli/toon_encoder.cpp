// The TOON writer's structure: which form each object and array takes, and at which depth each
// line stands. Lines are collected with their indentation and joined at the end.
//
// Forms, by value:
// - object field: `key: value`, `key:` with nested fields one level deeper, or the keyed table
//   `key[N:]{fields}:` when the object holds at least two objects of one shape;
// - array: `key: []` when empty, inline `key[N]: a,b` when all primitives, the table
//   `key[N]{fields}:` when all objects share one shape, else list items `- …` one level deeper;
// - list item: a primitive after "- ", an array header on the hyphen line with its items one level
//   deeper, or an object whose first field stands on the hyphen line and whose other fields stand
//   one level deeper (a table first field keeps its rows two levels deeper).
#include "cli/toon_encoder.h"

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/toon_scalars.h"
#include "cli/utf8_check.h"

namespace zarvo {
namespace {

using Json = nlohmann::ordered_json;

// One column of a table: a primitive leaf, or a nested field group of objects of one shape.
struct Field {
  std::string key;
  std::vector<Field> children;  // empty for a leaf
};
using Shape = std::vector<Field>;

// The shared shape of `objects`, in the first object's key order, when every one is a non-empty
// object with the same key set and every column is all primitives or, recursively, all objects of
// one shape. Anything else (a missing key, an array, an empty object, nulls mixed with objects)
// has no shape.
std::optional<Shape> uniform_shape(const std::vector<const Json*>& objects) {
  if (objects.empty()) return std::nullopt;
  for (const Json* object : objects) {
    if (!object->is_object() || object->empty() || object->size() != objects.front()->size()) {
      return std::nullopt;
    }
  }
  Shape shape;
  for (const auto& [key, first_value] : objects.front()->items()) {
    std::vector<const Json*> column;
    column.reserve(objects.size());
    for (const Json* object : objects) {
      const auto found = object->find(key);
      if (found == object->end()) return std::nullopt;
      column.push_back(&*found);
    }
    bool all_primitive = true;
    for (const Json* cell : column) all_primitive = all_primitive && cell->is_primitive();
    if (all_primitive) {
      shape.push_back(Field{key, {}});
      continue;
    }
    auto nested = uniform_shape(column);
    if (!nested) return std::nullopt;
    shape.push_back(Field{key, std::move(*nested)});
  }
  return shape;
}

std::optional<Shape> table_shape(const Json& array) {
  std::vector<const Json*> elements;
  elements.reserve(array.size());
  for (const auto& element : array) elements.push_back(&element);
  return uniform_shape(elements);
}

// The shape of an object's entry values when the object takes the keyed table form.
std::optional<Shape> keyed_shape(const Json& object) {
  if (object.size() < 2) return std::nullopt;
  std::vector<const Json*> values;
  values.reserve(object.size());
  for (const auto& [key, value] : object.items()) values.push_back(&value);
  return uniform_shape(values);
}

std::string field_list(const Shape& shape) {
  std::string out = "{";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) out += ',';
    out += toon_key(shape[i].key);
    if (!shape[i].children.empty()) out += field_list(shape[i].children);
  }
  return out + "}";
}

// The row cells of one object, comma-separated, depth first through the nested field groups.
void append_cells(const Json& object, const Shape& shape, std::string& row, bool& first) {
  for (const Field& field : shape) {
    const Json& value = object.at(field.key);
    if (!field.children.empty()) {
      append_cells(value, field.children, row, first);
      continue;
    }
    if (!first) row += ',';
    first = false;
    row += toon_primitive(value);
  }
}

std::string row_of(const Json& object, const Shape& shape, std::string row) {
  bool first = true;
  append_cells(object, shape, row, first);
  return row;
}

bool all_primitive(const Json& array) {
  for (const auto& element : array) {
    if (!element.is_primitive()) return false;
  }
  return true;
}

enum class Position { Root, Field, ListItem };

class Writer {
 public:
  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines_[i];
    }
    return out;
  }

  void root(const Json& value) {
    if (value.is_array()) {
      array("", value, 0, Position::Root);
    } else if (value.is_object()) {
      if (auto shape = keyed_shape(value)) {
        keyed_table("", value, *shape, 0);
      } else {
        fields(value, 0);
      }
    } else {
      lines_.push_back(toon_primitive(value));
    }
  }

 private:
  static std::string indent(std::size_t depth) { return std::string(2 * depth, ' '); }

  void fields(const Json& object, std::size_t depth) {
    for (const auto& [key, value] : object.items()) field(toon_key(key), value, depth);
  }

  void field(const std::string& key, const Json& value, std::size_t depth) {
    if (value.is_array()) {
      array(key, value, depth, Position::Field);
    } else if (!value.is_object()) {
      lines_.push_back(indent(depth) + key + ": " + toon_primitive(value));
    } else if (auto shape = keyed_shape(value)) {
      keyed_table(key, value, *shape, depth);
    } else {
      lines_.push_back(indent(depth) + key + ":");
      fields(value, depth + 1);
    }
  }

  void keyed_table(const std::string& key, const Json& object, const Shape& shape,
                   std::size_t depth) {
    lines_.push_back(indent(depth) + key + "[" + std::to_string(object.size()) + ":]" +
                     field_list(shape) + ":");
    for (const auto& [entry_key, value] : object.items()) {
      lines_.push_back(row_of(value, shape, indent(depth + 1) + toon_key(entry_key) + ": "));
    }
  }

  void array(const std::string& key, const Json& array, std::size_t depth, Position position) {
    const std::string count = "[" + std::to_string(array.size()) + "]";
    if (array.empty()) {
      // A list item keeps the header form: "- []" is not written.
      const std::string text = position == Position::Root    ? "[]"
                               : position == Position::Field ? key + ": []"
                                                             : "[0]:";
      lines_.push_back(indent(depth) + text);
      return;
    }
    if (all_primitive(array)) {
      std::string line = indent(depth) + key + count + ": ";
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) line += ',';
        line += toon_primitive(array[i]);
      }
      lines_.push_back(std::move(line));
      return;
    }
    // A table needs a key or the root: there is no keyless table header in a list item.
    if (position != Position::ListItem) {
      if (auto shape = table_shape(array)) {
        lines_.push_back(indent(depth) + key + count + field_list(*shape) + ":");
        for (const auto& element : array) {
          lines_.push_back(row_of(element, *shape, indent(depth + 1)));
        }
        return;
      }
    }
    lines_.push_back(indent(depth) + key + count + ":");
    for (const auto& element : array) list_item(element, depth + 1);
  }

  void list_item(const Json& value, std::size_t depth) {
    const std::size_t first = lines_.size();
    if (value.is_array()) {
      // The header on the hyphen line, its items one level deeper than the hyphen.
      array("", value, depth, Position::ListItem);
      lines_[first].insert(2 * depth, "- ");
    } else if (!value.is_object()) {
      lines_.push_back(indent(depth) + "- " + toon_primitive(value));
    } else if (value.empty()) {
      lines_.push_back(indent(depth) + "-");
    } else {
      // The fields stand one level deeper; the first one moves onto the hyphen line, whose
      // "- " takes the place of that level's indentation.
      fields(value, depth + 1);
      lines_[first][2 * depth] = '-';
    }
  }

  std::vector<std::string> lines_;
};

}  // namespace

CliResult<std::string> encode_toon(const Json& value) {
  if (auto error = tree_text_error(value)) return output_serialization_error(std::move(*error));
  try {
    Writer writer;
    writer.root(value);
    return writer.text();
  } catch (const std::exception& error) {
    return output_serialization_error(error.what());
  }
}

}  // namespace zarvo
