# The engine's layers, checked at build time: a file may include headers of its own folder
# and of folders of a lower layer only. Folders of one layer never include each other.
# Tests and their helpers (testing/) are exempt. Run as: cmake -DENGINE_DIR=<engine folder> -DSTAMP=<file> -P check_layers.cmake
set(ORVANEL_ENGINE_LAYERS
  "protocol"
  "audit"
  "core"
  "desktop;browser;reliability;chat;local_tools"
  "dispatch"
  "verbs;service"
  "front")

set(rank 0)
foreach(layer IN LISTS ORVANEL_ENGINE_LAYERS)
  foreach(folder IN LISTS layer)
    set(rank_of_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()
set(rank_of_main.cc ${rank})

file(GLOB_RECURSE sources RELATIVE "${ENGINE_DIR}" "${ENGINE_DIR}/*.h" "${ENGINE_DIR}/*.cc")
set(violations "")
foreach(source IN LISTS sources)
  if(source MATCHES "(^|/)(tests|testing)/")
    continue()
  endif()
  string(REGEX REPLACE "/.*" "" folder "${source}")
  if(NOT DEFINED rank_of_${folder})
    string(APPEND violations "  ${source}: its folder has no layer\n")
    continue()
  endif()
  file(STRINGS "${ENGINE_DIR}/${source}" includes REGEX "^#include \"engine/[a-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"engine/([a-z_]+)/.*" "\\1" target "${line}")
    if(target STREQUAL folder)
      continue()
    endif()
    if(NOT DEFINED rank_of_${target} OR NOT rank_of_${target} LESS rank_of_${folder})
      string(APPEND violations "  ${source}: ${line} reaches up from ${folder} to ${target}\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "engine layer violation (lower folders may not include higher ones):\n${violations}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
