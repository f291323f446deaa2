#pragma once

#include <string>

#include "platform/search.h"
#include "protocol/archivers.h"

// The archivers of a pass are held to the archive the search found and to
// the directory it was found in: every archiver call of the pass carries
// the setting protocol::held_setting_name in its environment, and an
// archiver that opens another file or directory under those names, because
// someone renamed another over it meanwhile, refuses it. The search holds
// the archive open, so its inode is not given to another file meanwhile.
// Stand-in archivers that know nothing of the setting simply ignore it.
using protocol::held_setting_name;

// The setting's value for the entry the search found last.
std::string held_setting(const platform::ffblk& found);
