# A Terraform provider ships as one self-contained file: zarvo_link_static(<target>) links
# an executable with everything but glibc from static archives. It also makes start-up
# faster, since the loader no longer maps and relocates dozens of shared libraries.
#
# How: the system libraries' static archives (as their pkg-config files list them) are put
# on the link line right after the project's own static libraries, so every symbol is
# resolved from an archive before the shared libraries that the imported targets append;
# --as-needed then drops those shared libraries from the executable. A module whose
# archives are not all installed stays dynamic (reported at configure time).

include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)

# Modules whose code ends up in the provider (curl, psl and idn2 for the API client;
# brotli because the system's static libcurl needs it and its pkg-config file does not
# list what brotli needs in turn).
set(ZARVO_STATIC_MODULES grpc++ protobuf libssl libcrypto libcurl libbrotlidec libpsl libidn2)
# Libraries of curl's LDAP, RTMP and Kerberos support, which the provider never uses:
# failing stand-ins (curl_unused_protocols.c) take their place, so that neither they nor
# what they pull in (GnuTLS, SASL, p11-kit, Kerberos, some of them only shared) are linked.
set(ZARVO_STUBBED_LIBS ldap lber rtmp gssapi_krb5)
# Those stand-ins, and gRPC's core configuration with only what a server needs (replacing
# the archive's registry of every resolver, load balancer and client filter), live in
# static/ folders: every source there is an object of the executable itself.
file(GLOB_RECURSE ZARVO_EXECUTABLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.c
     ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER ZARVO_EXECUTABLE_SOURCES INCLUDE REGEX "/static/[^/]+$")
# Parts of glibc: always dynamic.
set(ZARVO_GLIBC_LIBS c m dl rt pthread resolv util)

# Depth-first walk over the project's own targets; appends to the caller's `visited`
# and prepends each static library to `order` once its dependencies are done.
function(_zarvo_visit t)
  if(NOT TARGET ${t})
    return()
  endif()
  get_target_property(imported ${t} IMPORTED)
  if(imported OR t IN_LIST visited)
    return()
  endif()
  list(APPEND visited ${t})
  get_target_property(type ${t} TYPE)
  if(type STREQUAL "EXECUTABLE")
    get_target_property(deps ${t} LINK_LIBRARIES)
  else()
    get_target_property(deps ${t} INTERFACE_LINK_LIBRARIES)
  endif()
  if(deps)
    foreach(dep IN LISTS deps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      _zarvo_visit(${dep})
    endforeach()
  endif()
  if(type STREQUAL "STATIC_LIBRARY")
    list(PREPEND order ${t})
  endif()
  set(visited "${visited}" PARENT_SCOPE)
  set(order "${order}" PARENT_SCOPE)
endfunction()

# The project's own static libraries reachable from <target>, dependents before their
# dependencies (reverse post-order), into <out>.
function(_zarvo_collect_project_libs target out)
  set(visited "")
  set(order "")
  _zarvo_visit(${target})
  set(${out} "${order}" PARENT_SCOPE)
endfunction()

# Where the static archive of a library is: the system library folders, then the
# compiler's own (libatomic lives there). Empty when there is none.
function(_zarvo_find_archive lib hints out)
  string(MAKE_C_IDENTIFIER "ZARVO_ARCHIVE_${lib}" var)
  find_library(${var} NAMES lib${lib}.a HINTS ${hints})
  if(NOT ${var})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${lib}.a
                    OUTPUT_VARIABLE from_compiler OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(IS_ABSOLUTE "${from_compiler}" AND EXISTS "${from_compiler}")
      set(${var} "${from_compiler}" CACHE FILEPATH "static archive of ${lib}" FORCE)
    endif()
  endif()
  if(${var})
    set(${out} "${${var}}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The link items for the modules: each library from its archive; a library that has no
# archive but a shared library is linked dynamically by itself; a module with a library
# that has neither stays wholly dynamic (through its imported target).
function(_zarvo_static_link_items out_items)
  set(archives "")
  set(shared "")
  set(dynamic_modules "")
  foreach(module IN LISTS ZARVO_STATIC_MODULES)
    string(MAKE_C_IDENTIFIER "ZARVO_PC_${module}" prefix)
    pkg_check_modules(${prefix} QUIET ${module})
    if(NOT ${prefix}_FOUND)
      list(APPEND dynamic_modules ${module})
      continue()
    endif()
    set(module_archives "")
    set(module_shared "")
    set(complete TRUE)
    foreach(lib IN LISTS ${prefix}_STATIC_LIBRARIES)
      if(lib IN_LIST ZARVO_GLIBC_LIBS OR lib IN_LIST ZARVO_STUBBED_LIBS)
        continue()
      endif()
      _zarvo_find_archive(${lib} "${${prefix}_STATIC_LIBRARY_DIRS}" archive)
      if(archive)
        list(APPEND module_archives ${archive})
        continue()
      endif()
      string(MAKE_C_IDENTIFIER "ZARVO_SHARED_${lib}" var)
      find_library(${var} NAMES lib${lib}.so)
      if(${var})
        list(APPEND module_shared ${lib})
      else()
        set(complete FALSE)
      endif()
    endforeach()
    if(complete)
      list(APPEND archives ${module_archives})
      list(APPEND shared ${module_shared})
    else()
      list(APPEND dynamic_modules ${module})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archives)
  list(REMOVE_DUPLICATES shared)
  if(shared)
    message(STATUS "zarvo_link_static: no static archive, linked dynamically: ${shared}")
  endif()
  if(dynamic_modules)
    message(STATUS "zarvo_link_static: modules linked dynamically: ${dynamic_modules}")
  endif()
  list(TRANSFORM shared PREPEND "-l")
  # Archives in one group: their pkg-config order is not always a valid link order.
  set(${out_items} -Wl,--start-group ${archives} -Wl,--end-group ${shared} PARENT_SCOPE)
endfunction()

# The functions that start-up and a plan/apply cycle run (provider_symbol_order.txt, made
# by tools/link_order/profile.sh) are placed side by side at the start of the text
# segment. Left where the archives put them, they are spread over most of its megabytes,
# and the kernel maps the neighbours of every page it faults in: start-up then keeps
# three megabytes more of the executable resident and waits for as many more faults.
# GNU ld 2.40 cannot order functions; lld can. --exclude-libs keeps lld from exporting
# the archives' symbols merely because the shared libraries that --as-needed drops define
# them too.
function(_zarvo_order_functions target)
  # Under the sanitizers the order buys nothing, and --exclude-libs would also hide the
  # statically linked sanitizer runtime's malloc and free from the shared libraries:
  # memory that glibc allocates for gRPC would then be freed by the runtime and reported.
  if(ZARVO_ASAN OR ZARVO_FUZZ OR ZARVO_TSAN)
    return()
  endif()
  find_program(ZARVO_LLD NAMES ld.lld)
  set(order_file ${CMAKE_SOURCE_DIR}/cmake/provider_symbol_order.txt)
  if(NOT ZARVO_LLD)
    message(STATUS "zarvo_link_static: ld.lld not found; linked without the start-up function order")
    return()
  endif()
  target_link_options(${target} PRIVATE -fuse-ld=lld LINKER:--exclude-libs,ALL
                      LINKER:--symbol-ordering-file=${order_file}
                      LINKER:--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order_file})
endfunction()

function(zarvo_link_static target)
  _zarvo_collect_project_libs(${target} project_libs)
  _zarvo_static_link_items(items)
  # Objects of the executable itself, so that they are linked whatever the archive order
  # and take the place of the archives' definitions.
  target_sources(${target} PRIVATE ${ZARVO_EXECUTABLE_SOURCES})
  target_link_libraries(${target} PRIVATE ${project_libs} ${items} ${CMAKE_DL_LIBS}
                                          Threads::Threads)
  # --gc-sections drops unreferenced functions of the archives: a denser text segment means
  # fewer pages touched while starting. A position-dependent executable, as Go links its
  # programs and with them the other providers, needs no load-time relocation of its
  # pointers: the loader then writes to none of its read-only data, which as a PIE is one
  # copied page per relocated page, a quarter of the page faults up to the handshake.
  target_link_options(${target} PRIVATE LINKER:--as-needed LINKER:--gc-sections -static-libstdc++
                      -static-libgcc -no-pie)
  _zarvo_order_functions(${target})
endfunction()

if(TARGET terraform-provider-zarvo)
  zarvo_link_static(terraform-provider-zarvo)
endif()
