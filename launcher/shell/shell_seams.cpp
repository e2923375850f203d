#include "launcher/shell/shell_seams.h"

#include "launcher/ui/page_table.h"

QelBindingOps g_qel_binding_ops = {};
QelEmojiOps g_qel_emoji_ops = {};
QelPageOps g_qel_page_ops = {};
const LauncherPageRow* g_qel_page_table = nullptr;
