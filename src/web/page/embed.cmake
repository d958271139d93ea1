# Writes OUT, a C++ file that holds each file NAMES names in DIR as a
# string, so that the panel serves its page with nothing beside the program.
set(text "// Made from src/web/page by embed.cmake at build time; edit those files.\n")
string(APPEND text "#include \"web/web_app.h\"\n\nnamespace winhook::panel {\n\n")
string(APPEND text "const std::vector<WebAsset>& webAssets() {\n")
string(APPEND text "  static const std::vector<WebAsset> assets = {\n")
foreach(name ${NAMES})
  file(READ ${DIR}/${name} content HEX)
  # Bytes as hexadecimal escapes: no quote, backslash or byte beyond
  # ASCII in the page can end or change the string.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${content}")
  # Cut into pieces the compiler takes on any platform.
  string(LENGTH "${escaped}" length)
  set(pieces "")
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${escaped}" ${at} 1024 piece)
    string(APPEND pieces "\n      \"${piece}\"")
    math(EXPR at "${at} + 1024")
  endwhile()
  string(APPEND text "      {\"/${name}\", std::string(${pieces})},\n")
endforeach()
string(APPEND text "  };\n  return assets;\n}\n\n}  // namespace winhook::panel\n")
file(WRITE ${OUT} "${text}")
