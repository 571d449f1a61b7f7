// Checks the structure of a compound file before the container library
// reads it: the header, the allocation tables, and every sector chain the
// directory tree reaches. The library is lenient with damaged files (it cuts
// looping chains short and reads on), and a rewrite from such a reading would
// lose data silently; this check refuses them instead.
#ifndef DOVETAIL_DOCPROPS_INTERNAL_COMPOUND_FILE_CHECK_H_
#define DOVETAIL_DOCPROPS_INTERNAL_COMPOUND_FILE_CHECK_H_

#include "platform/automation/hresult.h"

namespace dovetail {

// True iff the file `fd` starts with the compound-file signature.
bool HasCompoundFileSignature(int fd);

// Returns S_OK iff the compound file `fd` is whole and consistent: every
// chain stays inside the file, no sector belongs to two chains or twice to
// one, the directory tree has no cycles, no stream with children and no
// siblings of the root, and each stream's chain holds its size.
// STG_E_INVALIDHEADER, STG_E_DOCFILECORRUPT or STG_E_READFAULT otherwise.
HRESULT CheckCompoundFile(int fd);

}  // namespace dovetail

#endif  // DOVETAIL_DOCPROPS_INTERNAL_COMPOUND_FILE_CHECK_H_
