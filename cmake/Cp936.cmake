# Narrow string literals of a target become code-page-936 bytes: the installer's texts are written
# in UTF-8 sources and used as code-page-936 bytes at run time.
function(onesetup_use_cp936 target)
  target_compile_options(${target} PRIVATE -finput-charset=UTF-8 -fexec-charset=CP936)
endfunction()
