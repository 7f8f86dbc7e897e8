# SOCI, the records layer's database library. Debian's libsoci-dev ships no
# CMake package, so its headers and libraries are found one by one; the
# backends are linked directly (not loaded by name at run time).
find_path(ORV_SOCI_INCLUDE_DIR soci/soci.h REQUIRED)
add_library(orv_soci INTERFACE)
target_include_directories(orv_soci SYSTEM INTERFACE ${ORV_SOCI_INCLUDE_DIR})
if(ORV_STATIC)
  # The static program (the Linux test guest's) keeps to SQLite: PostgreSQL's
  # client library would bring a TLS and Kerberos stack into it.
  find_library(ORV_SOCI_CORE NAMES libsoci_core.a REQUIRED)
  find_library(ORV_SOCI_SQLITE3 NAMES libsoci_sqlite3.a REQUIRED)
  find_library(ORV_SQLITE3 NAMES libsqlite3.a REQUIRED)
  target_link_libraries(orv_soci INTERFACE ${ORV_SOCI_SQLITE3} ${ORV_SOCI_CORE} ${ORV_SQLITE3} ${CMAKE_DL_LIBS} pthread m)
  target_compile_definitions(orv_soci INTERFACE ORV_RECORDS_POSTGRESQL=0)
else()
  find_library(ORV_SOCI_CORE NAMES soci_core REQUIRED)
  find_library(ORV_SOCI_SQLITE3 NAMES soci_sqlite3 REQUIRED)
  find_library(ORV_SOCI_POSTGRESQL NAMES soci_postgresql REQUIRED)
  # SOCI's PostgreSQL header includes libpq's.
  find_path(ORV_LIBPQ_INCLUDE_DIR libpq-fe.h PATH_SUFFIXES postgresql REQUIRED)
  target_include_directories(orv_soci SYSTEM INTERFACE ${ORV_LIBPQ_INCLUDE_DIR})
  target_link_libraries(orv_soci INTERFACE ${ORV_SOCI_SQLITE3} ${ORV_SOCI_POSTGRESQL} ${ORV_SOCI_CORE})
  target_compile_definitions(orv_soci INTERFACE ORV_RECORDS_POSTGRESQL=1)
endif()

# SOCI's shared libraries do not export the type information of their
# internal classes, which UBSan's vptr check needs in every file that uses
# SOCI's templates: those files are built without that one check.
# (Called in the directory of the target that builds them.)
function(orv_uses_soci)
  if(ORV_SANITIZE)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS -fno-sanitize=vptr)
  endif()
endfunction()
