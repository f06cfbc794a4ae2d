# Writes the bytes of INPUT as a C++ array named NAME (and NAME's size) into OUTPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by the build; do not edit.\n#include <cstddef>\nnamespace orvanel::app {\n"
  "extern const char ${NAME}Bytes[];\nextern const std::size_t ${NAME}Size;\n"
  "const char ${NAME}Bytes[] = {${body}0};\nconst std::size_t ${NAME}Size = ${size};\n}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
