# SPDX-License-Identifier: MIT
# Where the target's Qt for Windows lies: qt_bin_dir (its DLLs) and qt_prefix (its plugins), for
# the packages and for the suites under wine.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin_dir ${qt_core_dll} DIRECTORY)
get_filename_component(qt_prefix ${qt_bin_dir} DIRECTORY)
