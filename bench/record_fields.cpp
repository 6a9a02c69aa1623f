// Prints one research record's path and fields from their shared description, for the server
// benchmark: "path PATH", then one "field NAME KIND MAXBYTES" line per field in wire order.
//   bench_record_fields estadistica
#include <cstdio>
#include <string_view>

#include "research/Records.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  for (const research::RecordLayout* record : research::AllRecords()) {
    if (record->table != argv[1]) continue;
    std::printf("path %.*s\n", static_cast<int>(record->path.size()), record->path.data());
    for (const research::FieldLayout& f : record->fields) {
      const char* kind = f.kind == research::FieldKind::Integer    ? "integer"
                         : f.kind == research::FieldKind::DateTime ? "datetime"
                                                                   : "text";
      std::printf("field %.*s %s %zu\n", static_cast<int>(f.name.size()), f.name.data(), kind,
                  f.maxBytes);
    }
    return 0;
  }
  return 1;
}
