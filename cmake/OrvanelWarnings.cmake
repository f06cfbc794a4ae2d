# The one warnings list of the project; every target takes it through orvanel_warnings().
function(orvanel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()
