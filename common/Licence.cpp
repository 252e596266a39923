#include "Licence.h"

std::string LicenceNotice() {
    return "Copyright (C) " CELDRAKE_COPYRIGHT_YEARS " the celdrake developers.\n"
           "Released under the MIT licence: free to use, copy, change and pass on.\n"
           "This program comes with NO WARRANTY, to the extent permitted by law.\n";
}
