#pragma once
// The birthday list: the coming birthdays of the address book in the rows
// of the ToDo side panel, with weekday, age and colours by nearness.

namespace kv {

class FRMMAIN;

// Menu "誕生日", Ctrl+F6. Built afresh from the address file each time;
// it does not follow the clock while it is shown.
void ShowBirthdayList(FRMMAIN *main);

} // namespace kv
