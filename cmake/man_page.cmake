# Copies the manual page IN to OUT with the version in its footer, so that the pages
# always name the version the tools were built as:
#
#   cmake -DIN=page.1 -DOUT=built/page.1 -DVERSION=1.2.3 -P man_page.cmake
file(READ ${IN} page)
string(REGEX MATCH "\n\\.Os[^\n]*\n" footer "${page}")
if(NOT footer)
  message(FATAL_ERROR "${IN} has no .Os line for the footer")
endif()
string(REPLACE "${footer}" "\n.Os screenconv ${VERSION}\n" page "${page}")
file(WRITE ${OUT}.new "${page}")
file(RENAME ${OUT}.new ${OUT})
