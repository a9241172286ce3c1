/*
 * Defines the two globals that the installer's later steps read.
 */
#include "driver/installer.h"

std::int16_t dir_present = 0;

dos::Directory g_host_directory;
