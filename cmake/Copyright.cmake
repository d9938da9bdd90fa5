# The Debian copyright file of the package (packaging/copyright.in, in the machine-readable
# format), with the texts of the licenses it names taken from the embedded license data, so that
# the file carries them verbatim without a second copy in the repository.
set(verdaxis_copyright_texts ${PROJECT_BINARY_DIR}/copyright_texts)
file(REMOVE_RECURSE ${verdaxis_copyright_texts})
file(ARCHIVE_EXTRACT INPUT ${PROJECT_SOURCE_DIR}/tools/assets/data/licenses.tar.gz
  DESTINATION ${verdaxis_copyright_texts}
  PATTERNS ./CC-BY-3.0.txt ./BSD-3-Clause.txt ./MIT.txt ./Zlib.txt)
file(ARCHIVE_EXTRACT INPUT ${PROJECT_SOURCE_DIR}/tools/assets/data/exceptions.tar.gz
  DESTINATION ${verdaxis_copyright_texts} PATTERNS ./GCC-exception-3.1.txt)

# verdaxis_copyright_text(FILE OUT): the text of FILE as the body of a license paragraph, each
# line indented by one space, empty lines written " .".
function(verdaxis_copyright_text file out)
  file(READ ${verdaxis_copyright_texts}/${file} text)
  string(REGEX REPLACE "[ \t\r]+\n" "\n" text "${text}")
  string(REGEX REPLACE "^\n+" "" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  string(REPLACE "\n" "\n " text " ${text}")
  # Two passes: an empty line shares its line feed with the one before it.
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n \n" "\n .\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

verdaxis_copyright_text(CC-BY-3.0.txt VERDAXIS_CC_BY_3_0)
verdaxis_copyright_text(BSD-3-Clause.txt VERDAXIS_BSD_3_CLAUSE)
verdaxis_copyright_text(MIT.txt VERDAXIS_MIT)
verdaxis_copyright_text(Zlib.txt VERDAXIS_ZLIB)
verdaxis_copyright_text(GCC-exception-3.1.txt VERDAXIS_GCC_EXCEPTION)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
