// Time of day, to the hundredth of a second.
#pragma once

struct time {
  unsigned char ti_min;
  unsigned char ti_hour;
  unsigned char ti_hund;
  unsigned char ti_sec;
};

void gettime(struct time* t);
