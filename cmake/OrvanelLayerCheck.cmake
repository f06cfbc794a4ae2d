# orvanel_layer_check(MODULE FOLDER_LAYER... [CEILING FOLDER:TOP...]):
# the target orvanel_<MODULE>_layers runs cmake/check_layers.py over the module's layers
# (lowest first, folders of one layer joined by commas; the module's own folder may be the
# lowest, for the files at its top): no folder includes one beside or above it, in whatever
# form the include is written, no folder's files include each other in a loop, every
# folder of the module has a layer and no source lies outside one, and each folder's code
# lives in the module's namespace or the one named for it. A CEILING keeps FOLDER to the
# layers up to TOP's, however high FOLDER itself stands.
# The check runs again only when a source of the module or the script changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(orvanel_layer_check module)
  cmake_parse_arguments(PARSE_ARGV 1 check "" "" "CEILING")
  set(ceilings)
  foreach(ceiling IN LISTS check_CEILING)
    list(APPEND ceilings --ceiling ${ceiling})
  endforeach()
  file(GLOB_RECURSE layered_files CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/${module}/*.h ${PROJECT_SOURCE_DIR}/${module}/*.cc)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${module}_layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
      --stamp ${stamp} --complete ${module} --namespaces ${module} ${ceilings}
      ${PROJECT_SOURCE_DIR} ${check_UNPARSED_ARGUMENTS}
    DEPENDS ${layered_files} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
    COMMENT "Checking the layers and namespaces of ${module}/"
    VERBATIM)
  add_custom_target(orvanel_${module}_layers DEPENDS ${stamp})
endfunction()

# orvanel_module_check(FOLDER=USED,USED...): the target orvanel_module_order runs
# cmake/check_layers.py --uses over the house's top folders: a file of one folder may
# include headers of its own folder and of the folders its row names, nothing of any other
# (its tests/ and testing/ included), and every top folder the build adds has a row.
function(orvanel_module_check)
  set(checked_files)
  foreach(row IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" folder "${row}")
    file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS
      ${PROJECT_SOURCE_DIR}/${folder}/*.h ${PROJECT_SOURCE_DIR}/${folder}/*.cc
      ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(APPEND checked_files ${folder_files})
  endforeach()
  set(stamp ${CMAKE_BINARY_DIR}/module_order.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
      --stamp ${stamp} --uses ${PROJECT_SOURCE_DIR} ${ARGN}
    DEPENDS ${checked_files} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
    COMMENT "Checking which modules include which"
    VERBATIM)
  add_custom_target(orvanel_module_order DEPENDS ${stamp})
endfunction()
