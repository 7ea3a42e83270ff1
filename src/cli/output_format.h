// The three text forms of a data command's envelope, chosen with `--format`. A command line
// without `--format` prints JSON.
#pragma once

namespace zarvo {

// The value set of `--format`, in its declared order.
enum class OutputFormat { Json, Yaml, Toon };

}  // namespace zarvo
