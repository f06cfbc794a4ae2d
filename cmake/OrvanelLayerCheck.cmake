# orvanel_layer_check(MODULE FOLDER_LAYER...): the target orvanel_<MODULE>_layers runs
# cmake/check_layers.py over the module's layers (lowest first, folders of one layer joined
# by commas): no folder includes one beside or above it, every folder of the module has a
# layer, and each folder's code lives in the module's namespace or the one named for it.
# The check runs again only when a source of the module or the script changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(orvanel_layer_check module)
  file(GLOB_RECURSE layered_files CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${module}/*.h ${PROJECT_SOURCE_DIR}/${module}/*.cc)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${module}_layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
      --stamp ${stamp} --complete ${module} --namespaces ${module}
      ${PROJECT_SOURCE_DIR} ${ARGN}
    DEPENDS ${layered_files} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
    COMMENT "Checking the layers and namespaces of ${module}/"
    VERBATIM)
  add_custom_target(orvanel_${module}_layers DEPENDS ${stamp})
endfunction()
