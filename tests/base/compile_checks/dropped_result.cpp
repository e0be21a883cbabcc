// Compiled by the compile-check tests, never linked. Without a macro it must compile; with
// DROP_RESULT it must not, because a Result is dropped.

#include "base/error.hpp"

namespace {

velmora::Result<void> save_settings()
{
    return {};
}

velmora::Result<int> count_entries()
{
    return 3;
}

velmora::Result<int> use_both()
{
    VELMORA_TRY(save_settings());
    VELMORA_TRY_ASSIGN(int entries, count_entries());
    (void)save_settings(); // ignored on purpose, and saying so
    return entries;
}

} // namespace

int main()
{
#ifdef DROP_RESULT
    save_settings();
#endif
    return use_both().value_or(0);
}
