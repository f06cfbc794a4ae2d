# Writes a C++ source that holds each page script as a constant text.
# Inputs: OUTPUT, SOURCE_DIR, SCRIPTS (a list of file:name or file:name:prelude entries).
# A script with a prelude must be a function; it is embedded as a function that defines the
# prelude's names and then calls the script with its own `this` and arguments, so the script
# sees those names as it would in one file.
set(content "// Generated from engine/browser/scripts; edit the scripts, not this file.\n")
string(APPEND content "#include \"engine/browser/page_scripts.h\"\n\nnamespace orvanel::engine {\n\n")
foreach(entry IN LISTS SCRIPTS)
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 name)
  file(READ "${SOURCE_DIR}/${file}" text)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SOURCE_DIR}/${file}")
  list(LENGTH parts fields)
  if(fields GREATER 2)
    list(GET parts 2 prelude_file)
    file(READ "${SOURCE_DIR}/${prelude_file}" prelude)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SOURCE_DIR}/${prelude_file}")
    string(STRIP "${text}" text)
    set(text "function () {\n${prelude}return (${text}).apply(this, arguments);\n}\n")
  endif()
  string(APPEND content "extern const std::string_view ${name};\n")
  string(APPEND content "const std::string_view ${name} = R\"orvanel_script(${text})orvanel_script\";\n\n")
endforeach()
string(APPEND content "}  // namespace orvanel::engine\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
