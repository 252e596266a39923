/*
 * Turns each string identifier into its UTF-8 interface text, held as a QString, by searching a
 * constant table of id and text pairs that lives only in this file. LoadStr is the one way in: it
 * scans the table on each call and builds a fresh QString from the matching text. The order of the
 * entries does not affect lookup. An id that is not in the table gives a null QString rather than
 * an error. An "&" before a letter marks that letter as the keyboard shortcut in Qt labels and
 * menus.
 */
#include "StringTable.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of the table. LoadStr compares only the id and returns a copy of the text converted from
// UTF-8.
struct TStringEntry {
    // Matched by equality alone. If two rows held the same id, find_if would stop at the first, so
    // the later text would never be returned.
    TStringId id;
    const char* text;  // UTF-8
};

// Filters use the file dialog's own syntax: entries separated by ";;", patterns in brackets.
constexpr TStringEntry STRINGS[] = {
    {SID_APP_TITLE, "Celdrake"},
    {SID_APP_TAGLINE, "Excel Workbook Repair"},
    {SID_OPEN_FILTER, "Microsoft Excel files (*.xls *.xlw);;All files (*)"},
    {SID_SAVE_FILTER, "Microsoft Excel xls files (*.xls);;Microsoft Excel xlw files (*.xlw);;All files (*)"},
    {SID_SEL_SRC_FILE, "Select &Excel file to be repaired:"},
    {SID_SEL_DST_FILE, "&Output fixed file as:"},
    {SID_REPAIR_LOG, "Repair process log:"},
    {SID_SAVE_LOG, "Save &Log"},
    {SID_FILE_LIST, "List of files to be repaired:"},
    {SID_COL_SOURCE, "Source File Name"},
    {SID_COL_TARGET, "Target File Name"},
    {SID_COL_STATUS, "Repair Status"},
    {SID_ADD_FILES, "&Add Files"},
    {SID_REMOVE_FILES, "&Remove Files"},
    {SID_REMOVE_ALL, "R&emove All"},
    {SID_REPAIR_OPTIONS, "Repair Options"},
    {SID_OPEN_FIXED, "O&pen fixed file when finished"},
    {SID_BLANK_CELL, "Recover &empty cell"},
    {SID_ARRAY_FORMULA, "Recover &array-entered formula"},
    {SID_SHARED_FORMULA, "Recover &shared formula"},
    {SID_TEMP_DIR, "Directory for &temporary files:"},
    {SID_BUF_SIZE, "Internal process &buffer size:"},
    {SID_BYTES, "bytes"},
    {SID_MENU_FILE, "&File"},
    {SID_MENU_HELP, "&Help"},
    {SID_ACT_REPAIR, "&Repair"},
    {SID_ACT_BATCH_REPAIR, "&Batch Repair"},
    {SID_ACT_PREFERENCES, "&Preferences"},
    {SID_ACT_EXIT, "&Exit"},
    {SID_ACT_CONTENTS, "&Contents"},
    {SID_ACT_INDEX, "&Index"},
    {SID_ACT_CONTACT, "&Contact Us"},
    {SID_ACT_ABOUT, "&About"},
    {SID_HINT_REPAIR, "Repair an Excel file"},
    {SID_HINT_BATCH_REPAIR, "Repair a batch of Excel files"},
    {SID_HINT_PREFERENCES, "Set preferences in repairing Excel files"},
    {SID_HINT_EXIT, "Quit the application"},
    {SID_START_REPAIR, "Start Repair"},
    {SID_STOP_REPAIR, "Stop"},
    {SID_HELP_BUTTON, "Help"},
    {SID_ERROR, "Error"},
    {SID_CONFIRM, "Confirm"},
    {SID_INFORMATION, "Information"},
    {SID_CANNOT_OPEN_FILE, "Cannot open file %1"},
    {SID_SELECT_SOURCE, "Please select Excel file to be repaired!"},
    {SID_SPECIFY_OUTPUT, "Please specify the output fixed file name!"},
    {SID_START_PROCESS, "Start repair process ..."},
    {SID_ASK_OVERWRITE, "A file named '%1' already exists. Overwrite it?"},
    {SID_PROCESS_ABORTED, "Repair process is aborted."},
    {SID_FILE_TO_REPAIR, "File to be repaired: '%1'; File size = %2 bytes"},
    {SID_OUTPUT_AS, "Output fixed file as: '%1'"},
    {SID_PROCESS_COMPLETES, "Repair process completes."},
    {SID_USER_ABORTS, "User aborts the repair process"},
    {SID_REPAIR_SUCCEEDED, "File '%1' has been repaired successfully."},
    {SID_CONSUMED_TIME, "\"Consumed time:\" h \"hour(s)\" n \"minute(s)\" s \"second(s)\" z \"millisecond(s).\""},
    {SID_REPAIR_FAILED, "Fail to repair file '%1'!"},
    {SID_ASK_STOP_BEFORE_CLOSE, "A repair is still running. Stop it and close the window?"},
    {SID_SHOW_REPORT_HINT, " Or click \"Show Recovered Workbook\" button to see the recovered workbook."},
    {SID_INVALID_RECOVERY, "Invalid recovery information."},
    {SID_RECOVERED_WORKBOOK, "Recovered Workbook"},
    {SID_RECOVERED_IN_FILE, "Recovered workbook in file '%1':"},
    {SID_SHOW_RECOVERED, "&Show Recovered Workbook"},
    {SID_CLOSE, "&Close"},
    {SID_ABOUT, "About"},
    {SID_VERSION, "Version:"},
    {SID_COPYRIGHT, "Copyright \u00a9 2026 The Celdrake developers"},
    {SID_HOMEPAGE_PROMPT, "Homepage:"},
    {SID_HOMEPAGE, "https://celdrake.example.com"},
    {SID_EMAIL_PROMPT, "Support E-mail:"},
    {SID_EMAIL, "support@celdrake.example.com"},
    {SID_CONTACT_PAGE, "https://celdrake.example.com/contact"},
    {SID_PERCENT, "%1%"},
    {SID_SEPARATOR, "--------------------------------------------------------"},
};

}  // namespace

// Costs a linear scan of the table on each call, which is fine for a table this small. Callers
// that need the text many times can keep the returned QString.
QString LoadStr(TStringId id) {
    // std::begin and std::end on the array let the search end at the real last row, so adding or
    // removing rows needs no count kept by hand.
    const auto entry = std::find_if(std::begin(STRINGS), std::end(STRINGS),
                                    [id](const TStringEntry& e) { return e.id == id; });
    // Returns QString() for an unknown id, so a missing entry shows as empty text instead of a
    // crash. Texts with "%1" or "%2" come back with those markers still in them.
    return entry == std::end(STRINGS) ? QString() : QString::fromUtf8(entry->text);
}
