// The player: feeds one plan's frames to the sound device in use, a period
// at a time, from a watch that runs beside a wait (the console's key wait on
// the screens, Wait_Playing on the command line). It draws nothing; its
// owner looks at it after every round through the change hook.
#pragma once
#include <string>

#include "playback/playback.h"
#include "platform/console/console.h"

namespace convert {

// Opens the plan's source and the device and writes the first period at
// once. False with why in one line when either cannot be opened: nothing
// plays then.
bool Start_Playing(const Play_Plan& plan, const std::string& device, std::string& why);
// Whether a sound is playing (false once it has been heard to its end, was
// stopped or failed).
bool Playing();
// Stops at once: what the device still holds is dropped.
void Stop_Playing();
// The time heard so far and the whole sound's, in seconds.
double Heard_Seconds();
double Total_Seconds();
// The rate the device plays at now, the round under way (from 0) of a MEL
// played its repeat time, and the plan being played.
unsigned Playing_Rate();
size_t Playing_Round();
const Play_Plan& Playing_Plan();
// The name a line shows while plan plays: "DOOR1.MEL", with the rate drawn
// for a random-rate MEL and the round of one played more than once:
// "DOOR1.MEL at 14321 Hz, 2 of 3".
std::string Playing_Name(const std::string& name);
// What ended the last playback when a fault did; empty after its end or a stop.
const std::string& Playing_Fault();
// The watch that feeds the device; it calls the hook after every round.
const platform::Watch& Player_Watch();
void On_Player_Change(void (*hook)());

}  // namespace convert
