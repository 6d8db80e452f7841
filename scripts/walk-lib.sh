# Sourced by scripts/run and the end-to-end test: one walk of the game through its main job.
# walk_game DIR starts DIR/kz8pc.exe (an installed folder) under Wine with the walk's scripted
# controller (scripts/walk.input), announces each stage ("== stage: ...") once the game's own
# log shows it, and ends the game by closing its window. Each stage is timed by the game's own
# progress (the frames it draws, as its log shows them), not by the clock: a busy machine that
# slows the game down slows the walk's limits with it. A stage that does not come within its frames
# is named and the walk ends there; so does a game that stops moving (no new frame for
# KZ8_WALK_STALL_SECONDS, 300 by default). It also checks the game's start-up report of its service
# hooks against the declared list (tests/e2e/hooks_at_default.txt). Needs DISPLAY and WINEPREFIX;
# returns non-zero when a stage did not come, the hooks at their defaults are not the declared ones
# or the game did not end by itself after its window was closed.

KZ8_WALK_INPUT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/walk.input"
KZ8_HOOKS_DECLARED="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/e2e/hooks_at_default.txt"

# Each stage: its name, the game's log line that shows it, the frames the game may draw after the
# stage before (a few times what it takes), and whether the walk takes a screenshot there (the game
# logs "screenshot: " with its file): 1 for a screen whose picture shows it, 2 for one whose picture
# is black for now; then "full" or "short" for a stage of one walk only (the race driven to its
# finish, or left early). Loads draw no frames: they are bounded by the stall limit alone.
KZ8_WALK_STAGES=(
  "the memory-card warning before the opening: neither card in|menus: memory-card warning page warning|3600|1|full"
  "the memory-card warning gone by itself once the cards are back|menus: memory-card warning ended: a card can take the game save|3600|0|full"
  "title movie (behind the career screen)|movie: stream opened|10800|0"
  "career screen|menus: career page root|10800|1"
  "career screen half a second later (the title movie moved on)|^screenshot: |3600|1"
  "arcade menu|menus: arcade page ar/top|5400|1"
  "arcade car page with its car in 3-D|menus: arcade car page shown|5400|1"
  "single race on the demo course|game: arcade race|5400|0"
  "race start sequence: the count-down's camera cut, its last picture fading out over the bumper view|race: the start sequence|7200|1"
  "race under way, seen from behind the player's car (the view button)|^screenshot: |3600|1"
  "the race from the cockpit (the view button on from the chase view, the cockpit camera on)|^screenshot: |3600|1|full"
  "the race from the left door mirror, looking back|^screenshot: |3600|1|full"
  "the race from the car's nose|^screenshot: |3600|1|full"
  "the race from the far chase point|^screenshot: |3600|1|full"
  "the race from the car's roof|^screenshot: |3600|1|full"
  "the race from behind the car's tail, looking back|^screenshot: |3600|1|full"
  "the race from the car's left side|^screenshot: |3600|1|full"
  "the race from the high chase point|^screenshot: |3600|1|full"
  "the race from beside the left front wheel|^screenshot: |3600|1|full"
  "race seen from a second camera (the view button again), its rear-view mirror|^screenshot: |3600|1"
  "the player's car finishes the race|(player)|18000|0|full"
  "result screen after the race|menus: result board: the player finished|1800|1|full"
  "race paused|game: race paused|3600|1|short"
  "race left through its pause menu|game: pause menu answered 4 (leave)|3600|0|short"
  "the race's frame times summed up|race: frame times over |5400|0"
  "race cars' records written|PC: race: the cars' records at the end|5400|0"
  "the race's replay that plays by itself, its cars compared with the race's at every tick| frames compared: |18000|0"
  "quick menu over the race, after the race's replay that plays by itself|menus: quick menu page root|18000|1"
  "the race's replay from its quick menu, the same as the race for its first 30 s|PC: replay sync: frame 1800 (30.03 s): every car the same so far|7200|1|full"
  "the race's replay from its quick menu ended, its cars compared with the race's at every tick| frames compared: |18000|0|full"
  "the quick menu after the race's replay, which ended with its recording|menus: quick menu page root|18000|0|full"
  "the race's replay saved on memory card 1|was saved on card 1|7200|1|full"
  "race left through its quick menu|menus: quick menu answered 1|3600|0"
  "back in the arcade menu|menus: arcade page ar/top|5400|1"
  "the replay theatre's list of the cards' replays|game: mode 11 (replay theatre)|5400|1|full"
  "the saved replay loaded from card 1|was loaded from card 1|3600|0|full"
  "the replay theatre plays the saved replay, the same as the race for its first 30 s|PC: replay sync: frame 1800 (30.03 s): every car the same so far|7200|1|full"
  "the replay theatre's replay paused: its menu|game: race paused|3600|1|full"
  "the replay options: the director's display mode chosen|game: replay display mode 1, camera target 2|3600|1|full"
  "the replay goes on in the director's mode: its camera|game: pause menu answered 3|3600|1|full"
  "the director's camera four seconds later|^screenshot: |3600|1|full"
  "the replay options: the broadcast display mode chosen, its automatic camera target|game: replay display mode 2, camera target 2|3600|0|full"
  "the replay options: the broadcast mode's top target chosen, then every display item switched on|game: replay display mode 2, camera target 1|3600|1|full"
  "the replay goes on in the broadcast mode, its display items shown|game: pause menu answered 3|3600|1|full"
  "the replay goes on in the crs display mode|game: replay display mode 3, camera target 0|3600|1|full"
  "the replay goes on in the traditional display mode|game: replay display mode 0, camera target 0|3600|1|full"
  "the traditional mode's cameras on the next car (up)|^screenshot: |3600|1|full"
  "the next car's on-board camera in the replay (decide)|^screenshot: |3600|1|full"
  "the replay options put back: the broadcast mode's automatic target again|game: replay display mode 2, camera target 2|3600|0|full"
  "the replay options put back: the director's mode, the display items off|game: replay display mode 1, camera target 2|3600|1|full"
  "the replay goes on in the director's mode to its end|game: pause menu answered 3|3600|0|full"
  "the replay theatre's replay ended, its cars compared with the race's at every tick| frames compared: |18000|0|full"
  "back on the career screen after the theatre|menus: career page root|18000|0|full"
  "back in the arcade menu after the theatre|menus: arcade page ar/top|5400|0|full"
  "single race on the demo loop at night (the course page's second course)|on b, car|5400|0|full"
  "the night race's winged GT set up, the computer's, its wing to rise with speed|has special kind 9 (moving wing)|5400|0|full"
  "the night race's start sequence: the cars under the road's lamps, in the rain's drops|race: the start sequence|7200|1|full"
  "the night race's count-down cut to the bumper view, the rain's last picture fading out over it|^screenshot: |3600|1|full"
  "the night race under way: the lamps along the road glowing, the cars lit as they pass|^screenshot: |3600|1|full"
  "the night race left through its pause menu|game: pause menu answered 4 (leave)|5400|0|full"
  "the night race's replay that plays by itself: the chase view in the rain|omkbgm: volume 50% (replay music)|5400|1|full"
  "the night race's quick menu after its replay|menus: quick menu page root|18000|0|full"
  "back in the arcade menu after the night race|menus: arcade page ar/top|5400|0|full"
  "time-trial car page|menus: arcade page ar/select_compulsory|3600|0|full"
  "time trial on the demo course|game: time trial AT010001|5400|0|full"
  "time trial's quick menu before its lap|menus: quick menu page root|5400|1|full"
  "car settings from the time trial's quick menu|menus: car settings page root|3600|0|full"
  "the car settings' suspension page: the adjustments the demo car cannot make marked|menus: car settings page set/adjast_sus|3600|1|full"
  "the ride heights, the front one a step up: the kept value marked beside the thumb|menus: car settings page set/sus_height|3600|1|full"
  "the ride heights' step taken back with the page's CANCEL|menus: car settings page set/adjast_sus|3600|0|full"
  "the cambers, each a step up and back: the rear one's step pictured|menus: car settings page set/sus_camber|3600|1|full"
  "the anti-roll bars' page: no levels on the stock suspension|menus: car settings page set/sus_stabilizer|3600|0|full"
  "the brake balance's page: no levels on the stock controller|menus: car settings page set/brk_balance|3600|0|full"
  "the other adjustments: none of them on the demo car, each marked|menus: car settings page set/adjast_oth|3600|1|full"
  "the car settings' rear tyres, the fitted ones marked|menus: car settings page chg/change_tir_rear|3600|1|full"
  "the normal rear tyres fitted again: back on the parts page|menus: car settings page chg/parts|3600|0|full"
  "the suspension kits: the stock one marked, the sports kit not owned and refused|menus: car settings page chg/change_sus_kit|3600|1|full"
  "the brake kits, the normal ones fitted again|menus: car settings page chg/change_brk_kit|3600|0|full"
  "a spring rate moved on the car settings' slider|menus: car settings page set/sus_rate|3600|1|full"
  "the car settings' gear ratios: the top speed two levels up, the gears beside their chart|menus: car settings page set/adjast_drv_gear_ratio|3600|1|full"
  "the car settings' front tyres, the fitted ones marked|menus: car settings page chg/change_tir_front|3600|1|full"
  "the car setting saved on memory card 1|was saved on card 1|7200|1|full"
  "the car setting loaded back from card 1, every part group the same|menus: car settings: a setting loaded (0 part groups differ)|7200|0|full"
  "the car settings in the time trial's car|game: the car settings went into the race's car|3600|0|full"
  "the time trial's rolling start from the course's start record|starts rolling 300 m before the line at 120 km/h, from the course's start record|3600|0|full"
  "time trial's start sequence|race: the start sequence|7200|1|full"
  "the time trial's lap driven to the line|race: car 0 lap 1 in|18000|0|full"
  "the time trial's record board: the lap's place in the course's table|^screenshot: |3600|1|full"
  "the name entry after the lap's record: the name typed|menus: name entry page name_entry|3600|1|full"
  "the time trial's record named|menus: name entry: \"KZ8\"|3600|0|full"
  "the lap written to the course's table|game: time trial lap |3600|0|full"
  "time trial's quick menu after its lap|menus: quick menu page root|18000|1|full"
  "time trial left through its quick menu|menus: quick menu answered 1|3600|0|full"
  "back in the arcade menu after the time trial|menus: arcade page ar/top|5400|0|full"
  "the two-player battle's course page|menus: arcade page ar/select_course|3600|0|full"
  "the two-player car page: both players' cars in 3-D, each on his own pad|menus: two-player car page shown|5400|1|full"
  "both players ready: the page ends|menus: two-player car page ended with 1|3600|0|full"
  "the split-screen battle on the demo course|game: split-screen battle on|5400|0|full"
  "the battle's start sequence, a view a player|race: the start sequence|7200|1|full"
  "the battle left through its pause menu|game: pause menu answered 4 (leave)|5400|0|full"
  "the battle's quick menu after its replay|menus: quick menu page root|18000|0|full"
  "back in the arcade menu after the battle|menus: arcade page ar/top|5400|0|full"
  "the link battle's connect page, waiting on the PC's empty bus for the other consoles|menus: arcade page ar/connect|3600|1|full"
  "the link battle's connect page left with cancel|menus: link battle: the connect step was left|3600|0|full"
  "back in the arcade menu after the link battle|menus: arcade page ar/top|5400|0|full"
  "back on the career screen|menus: career page root|5400|0"
  "memory-card screen|game: mode 25 (save game)|3600|1"
  "game saved on card 1|PC: memory card: the game was saved on card 1|5400|1"
  "back on the career screen after the save|menus: career page root|5400|0"
  "the career's race-class page with its event board|menus: career page r/beginner/gdemo_e|5400|1"
  "the parts shop refused without a car: choose a car first|menus: career page 00cmn/ride_car|3600|1|full"
  "back on the race-class page after the refusal|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the event's entry page without a car: every rule marked broken|menus: career page r/beginner/gdemo_e_entry|3600|1|full"
  "the event's start refused without a car|menus: career page 00cmn/ride_car|3600|0|full"
  "back on the event's entry page after the refusal|menus: career page r/beginner/gdemo_e_entry|3600|0|full"
  "back on the race-class page before the dealer|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the career's dealer|menus: career page cd/demo|3600|0"
  "the dealer's car page: the demo wagon in 3-D, blue chosen in its colour box|menus: career page cd/demo_car|3600|1"
  "the dealer's question before the purchase|menus: career page 00cmn/cd_buy_sure|3600|0"
  "the demo wagon bought|menus: career page 00cmn/cd_ride|3600|0"
  "the race-class page again, the car ridden|menus: career page r/beginner/gdemo_e|3600|0"
  "the garage: the bought car in 3-D|menus: career page hm/hm_garage|3600|1|full"
  "back on the race-class page after the garage|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the parts shop's tyres for the current car|menus: career page ts/ts_tr|3600|1|full"
  "the part's question before the purchase|menus: career page ts/ts_buy_sure1|3600|0|full"
  "the sports tyres bought and fitted: the bought text in their price|menus: career page ts/ts_tr|3600|1|full"
  "back on the race-class page after the parts shop|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the event's entry page: its rules against the car|menus: career page r/beginner/gdemo_e_entry|3600|1"
  "the career race chosen|game: career race CDEM0001 (|5400|0"
  "the career race's quick menu with its grid|menus: quick menu page root|7200|1"
  "the career race's start sequence|race: the start sequence|7200|1"
  "the player's car finishes the career race|(player)|18000|0"
  "the career race's result screen|menus: result board: the player finished|1800|1"
  "the career race's Pod heard saying its faces|snd: the race heard the Pod's voice|3600|0|full"
  "the career race's kerbs heard rumbling under the wheels|snd: the race heard the kerbs' rumble|3600|0|full"
  "the career race's tunnel heard|snd: the race heard a tunnel|3600|0|full"
  "the career race's cars' records written|PC: race: the cars' records at the end|3600|0"
  "the prize screen after the career race|menus: prize screen page|5400|1"
  "the prize money counted up|takes the pad|3600|1"
  "the prize booked|Cr. for place|3600|0"
  "the career race's place recorded|game: career race CDEM0001: place|1800|0"
  "the career race's replay that plays by itself, its cars compared with the race's at every tick| frames compared: |18000|0"
  "the career race's result menu after its replay|menus: quick menu page root|18000|1"
  "back on the event's entry page after the race|menus: career page r/beginner/gdemo_e_entry|7200|0"
  "back on the race-class page, the event's result marked|menus: career page r/beginner/gdemo_e|3600|1"
  "the championship's entry page|menus: career page r/beginner/gdemo_e_entry|3600|0|full"
  "the championship chosen: its one round, the player's car alone|game: championship GDCH0100 round 1 of 1|5400|0|full"
  "the championship's quick menu before its round|menus: quick menu page root|7200|1|full"
  "the championship round's start sequence|race: the start sequence|7200|0|full"
  "the player's car finishes the championship's round|(player)|18000|0|full"
  "the championship round's prize screen|menus: prize screen page|5400|0|full"
  "the championship round's result menu after its replay|menus: quick menu page root|18000|0|full"
  "the championship won|game: championship GDCH0100 won|3600|0|full"
  "the trophy-won screen, the series' bonus counted up|menus: trophy-won screen takes the pad|5400|1|full"
  "the car-won screen: the series' prize car on its turntable|menus: car-won screen: car 1 shown alone|5400|1|full"
  "the prize car into the garage|menus: prize car 1 of set GDCH0100 into the garage|3600|0|full"
  "back on the race-class page after the championship|menus: career page r/beginner/gdemo_e|5400|0|full"
  "the garage with the won car in its list|menus: career page hm/hm_garage|3600|1|full"
  "back on the race-class page after the garage|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the dealer's dearer car, the coupe R in 3-D, refused: the money does not cover its price|menus: career page 00cmn/no_money|3600|1|full"
  "back on the dealer's car page after the refusal|menus: career page cd/demo_car|3600|0|full"
  "back on the race-class page after the dealer|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the front-wheel drive turbo cup's entry page: the wagon's drive and engine marked broken|menus: career page r/beginner/gdemo_e_entry|3600|1|full"
  "the turbo cup's start refused: the car breaks its rules|menus: career page 00cmn/regulation_violation|3600|1|full"
  "back on the turbo cup's entry page after the refusal|menus: career page r/beginner/gdemo_e_entry|3600|0|full"
  "back on the race-class page after the turbo cup|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the A licence cup's start refused: the licence is not held|menus: career page 00cmn/license_violation|3600|1|full"
  "back on the licence cup's entry page after the refusal|menus: career page r/beginner/gdemo_e_entry|3600|0|full"
  "back on the race-class page after the licence cup|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the machine tests page|menus: career page mt/mt|3600|0|full"
  "the 0-400 m machine test chosen|game: machine test M400|5400|0|full"
  "the machine test's quick menu before its run|menus: quick menu page root|7200|0|full"
  "the machine test's start sequence|race: the start sequence|7200|0|full"
  "the name entry after the test's new record: the time trial's name again|menus: name entry page name_entry|18000|1|full"
  "the name taken|menus: name entry: \"KZ8\"|3600|0|full"
  "the test's record written with the name|game: machine test 0: |3600|0|full"
  "the machine test's quick menu after its replay: the record and the name|menus: quick menu page root|18000|1|full"
  "the data logger over the test's run: its top page records it|logger: page \"top\"|3600|0|full"
  "the logger's recording of the run complete|logger: recording complete|7200|0|full"
  "the logger's replay page at the run's start|logger: page \"replay_logger\"|3600|1|full"
  "the logger's replay playing|^screenshot: |3600|1|full"
  "the logger's graph page|logger: graph mode|3600|1|full"
  "the logger's graph after its sticks: zoomed in, the cursor and the course map's point in the second sector|^screenshot: |3600|1|full"
  "back on the logger's top page|logger: page \"top\"|3600|0|full"
  "the machine test's quick menu after the data logger|menus: quick menu page root|3600|0|full"
  "back on the machine tests page|menus: career page mt/mt|5400|0|full"
  "back on the race-class page after the machine test|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the licence centre: the B licence's tests in their list, the first at its centre|menus: career page lc/lc_b|3600|1|full"
  "the licence centre's last test refused before the seven before it are run|menus: career page lc/no_last_exam|3600|1|full"
  "back on the licence centre after the refusal|menus: career page lc/lc_b|3600|0|full"
  "back on the race-class page after the licence centre|menus: career page r/beginner/gdemo_e|3600|0|full"
  "back on the career's root page|menus: career page root|3600|0"
  "the replay theatre's demonstrations|game: mode 12 (demonstration)|3600|1|full"
  "the demonstration loaded|PC: memory card: the demonstration demo/|3600|0|full"
  "the replay theatre plays the demonstration|game: replay of RaceTimeTrial|3600|1|full"
  "back on the career screen after the demonstration|menus: career page root|10800|0|full"
  "the options screen|menus: options page option|3600|0|full"
  "the options' sound page: the menu music's row moved to OFF|menus: options page option/sound|3600|1|full"
  "the options' race page, its laps stepped up on their slider|menus: options page option/race|3600|1|full"
  "the race page's ASM and TCS page: ASM switched off on its own row|menus: options page option/aids|3600|1|full"
  "the options' music play list: the songs' check boxes and labels, the play mode|menus: options page option/music|3600|1|full"
  "the options' two-player page: the handicap 10 m up, the players' bars apart|menus: options page option/split|3600|1|full"
  "the options' controller page: player 1's steering aid moved to type 2|menus: options page option/controller|3600|1|full"
  "the controller page's buttons: both players' buttons shown|menus: options page option/buttons|3600|1|full"
  "the buttons opened with CHANGE: player 1's accelerator on his reverse's button, both marked, the warning shown|menus: options page option/key_config|3600|1|full"
  "back on the buttons once the clash is undone and the defaults chosen|menus: options page option/buttons|3600|0|full"
  "the controller page's wheels: a wheel's kind and port|menus: options page option/wheels|3600|0|full"
  "the wheel on port 1: its menu|menus: options page kz_force1/menu|3600|0|full"
  "its calibration without a wheel on port 1: the question to connect one|menus: options page kz_force1/set_kzforce|3600|1|full"
  "the wheel's buttons on port 1, none shown without a wheel|menus: options page kz_force1/key_config|3600|1|full"
  "the second wheel kind on port 2: its menu|menus: options page kz_force2/menu|3600|0|full"
  "its calibration without a wheel on port 2: the question to connect one|menus: options page kz_force2/set_kzforce|3600|0|full"
  "the second wheel kind's buttons on port 2, none shown without a wheel|menus: options page kz_force2/key_config|3600|0|full"
  "the options' screen page: the picture moved two steps right|menus: options page option/screen|3600|1|full"
  "the options' defaults question, NO chosen|menus: options page option/default|3600|1|full"
  "back on the career screen after the options|menus: career page root|3600|0|full"
  "the data logger from the career screen: its mode over no race|game: mode 13 (|3600|0|full"
  "the data logger's top page, the tracks to choose|logger: page \"top\"|3600|1|full"
  "the logger's track A: the card screen with the demo card's best-lap record|logger: page \"top\" left (state 4, next 1)|3600|1|full"
  "the demo card's best-lap record loaded as the logger's track A|logger: track A loaded: RaceTimeTrial|3600|0|full"
  "the logger's recording of track A complete|logger: recording complete|7200|0|full"
  "the logger's replay page at track A's start, its track panel beside the picture|logger: page \"replay_logger\"|3600|1|full"
  "the logger's replay of track A playing, its panel showing the car's speed, gear and pedals|^screenshot: |3600|1|full"
  "back on the logger's top page over track A|logger: page \"top\"|3600|0|full"
  "back on the career screen after the data logger|menus: career page root|5400|0|full"
  "the career's LOAD: the card choice|game: mode 26 (load game)|3600|1|full"
  "the demo card's career loaded from card 2|PC: memory card: the game was loaded from card 2|3600|0|full"
  "back on the career screen after the load|menus: career page root|5400|0|full"
  "the loaded career's race-class page|menus: career page r/beginner/gdemo_e|3600|0|full"
  "the loaded career's licence centre: the first seven tests' cups|menus: career page lc/lc_b|3600|1|full"
  "the licence centre's last test chosen, open after the seven before it|game: licence test L0B0008 (licence 0, test 8)|3600|0|full"
  "the last test's quick menu, the test's demo run behind it|menus: licence quick menu page root|7200|1|full"
  "the last test's start sequence|race: the start sequence|7200|0|full"
  "the name entry after the last test's run, its first best run|menus: name entry page name_entry|18000|0|full"
  "the last test's run recorded with its medal|game: licence test L0B0008: |3600|0|full"
  "the last test's quick menu after the run's replay|menus: licence quick menu page root|18000|0|full"
  "the licence-won screen: licence B's card turning over its messages|menus: licence-won screen takes the pad|5400|1|full"
  "licence B earned and recorded|menus: licence 0 earned|3600|0|full"
  "back on the licence centre, all eight cups in their slots|menus: career page lc/lc_b|5400|1|full"
  "back on the loaded career's race-class page after licence B|menus: career page r/beginner/gdemo_e|3600|0|full"
  "back on the career's root page after licence B|menus: career page root|3600|0|full"
  "the memory-card screen's file operations from the career screen's FILES|game: mode 24 (file operation)|3600|0|full"
  "both cards' files listed, card 1's car setting chosen (its newest): its car, course and power|PC: memory card: card 2 lists|3600|1|full"
  "card 1's replay chosen: its car, course, laps and time|^screenshot: |3600|1|full"
  "card 1's game save chosen (its last): the career's money, cars, day and licence|^screenshot: |3600|1|full"
  "card 2's best-lap record chosen, the cursor crossed to card 2: its car, course and comment|^screenshot: |3600|1|full"
  "card 2's game save chosen, a damaged file (it has no summary)|^screenshot: |3600|1|full"
  "card 2's other program's save chosen (its last): its title's two lines, date and size|^screenshot: |3600|1|full"
  "the best-lap record's menu: copy, delete, comment|^screenshot: |3600|1|full"
  "the best-lap record copied to card 1: the completion's OK|was copied from card 2 to card 1|3600|1|full"
  "card 1 listed again, the copy first (its newest) and chosen|PC: memory card: card 1 lists|3600|1|full"
  "the copy deleted from card 1: the completion's OK|was deleted from card 1|3600|1|full"
  "card 1 after the delete: the copy's place left empty|^screenshot: |3600|1|full"
  "back on the career screen after the file operations|menus: career page root|3600|0|full"
  "the career's SAVE: the card choice|game: mode 25 (save game)|3600|0|full"
  "the file operations from the card choice's start button: both cards' files|PC: memory card: card 2 lists|3600|1|full"
  "back on the career screen after the card choice, nothing saved|menus: career page root|3600|0|full"
)

# The log's lines after a cursor are searched; the cursor moves to the line found. Stages and
# screenshots have a cursor each: a screenshot's line comes when its file is written, which on a
# busy machine can be after the next stage's line.
walk_cursor=0
walk_shot_cursor=0
walk_log() { tr -d '\r' 2>/dev/null <"$walk_dir/kz8pc.log"; }
walk_running() { kill -0 "$walk_game_pid" 2>/dev/null; }

# The game's progress as its log shows it: the renderer's statistics lines every
# KZ8_WALK_FRAME_LINES frames (the walk asks for them through KZ8PC_RVG_STATS) name the frame
# ("rvg stats frame N:") and the mean frame time since the line before ("rvg time (ms, mean / max
# over N frames): frame M / ..."). walk_frames is the last frame seen, walk_frame_ms its mean time,
# walk_moved_at when the frame count last grew (or a stage came).
KZ8_WALK_FRAME_LINES=${KZ8_WALK_FRAME_LINES:-30}
KZ8_WALK_STALL_SECONDS=${KZ8_WALK_STALL_SECONDS:-300}
walk_frames=0
walk_frame_ms=""
walk_moved_at=0
walk_read_lines=0
walk_stage_frames=0
walk_found=0
walk_found_frames=-1
walk_why=""

walk_progress_reset() {
  walk_load_samples=0
  walk_load_sum=0
  walk_load_max=0
  walk_stages_came=0
  walk_stages_count=0
  walk_cursor=0
  walk_shot_cursor=0
  walk_frames=0
  walk_frame_ms=""
  walk_moved_at=$SECONDS
  walk_read_lines=0
  walk_stage_frames=0
}

# Reads the log once: the progress lines not read before, and the first line after the cursor
# (a number) holding the text (starting with it when the text starts with "^"), into walk_found
# (0: none) with the game's frame at that line into walk_found_frames (the last progress line
# between the cursor and it; -1 when there is none).
walk_read() {
  local text=$1 after=$2 found at frames ms lines out
  walk_log >"$walk_dir/walk_seen.log"
  # Command substitutions, not process substitutions: bash's wait for a later foreground command
  # (the poll's sleep) can miss its end when a process substitution's child is reaped in between,
  # and a walk that polls for an hour hung so.
  out=$(awk -v after="$after" -v text="$text" -v from="$walk_read_lines" '
    BEGIN { at = -1 }
    /^rvg stats frame [0-9]+:/ {
      f = $4; sub(":", "", f)
      if (NR > from) frames = f + 0
      if (!found && NR > after) at = f + 0
    }
    NR > from && /^rvg time \(ms, mean \/ max over [0-9]+ frames\): frame / { ms = $11 }
    !found && text != "" && NR > after &&
      (substr(text, 1, 1) == "^" ? index($0, substr(text, 2)) == 1 : index($0, text) > 0) { found = NR }
    END { print found + 0, (found ? at : -1), frames + 0, (ms == "" ? "-" : ms), NR + 0 }' "$walk_dir/walk_seen.log")
  read -r found at frames ms lines <<<"$out"
  walk_found=$found
  walk_found_frames=$at
  walk_read_lines=$lines
  walk_sample_load
  if ((frames > walk_frames)); then
    walk_frames=$frames
    walk_moved_at=$SECONDS
  fi
  [ "$ms" != - ] && walk_frame_ms=$ms
  return 0
}

# The machine's load while the walk reads the game's log: the 1-minute load average, its mean and
# highest over the samples, for the summary.
walk_load_samples=0
walk_load_sum=0
walk_load_max=0
walk_sample_load() {
  local load
  read -r load _ </proc/loadavg 2>/dev/null || return 0
  walk_load_samples=$((walk_load_samples + 1))
  read -r walk_load_sum walk_load_max <<<"$(awk -v s="$walk_load_sum" -v m="$walk_load_max" -v l="$load" \
    'BEGIN { printf "%.2f %.2f\n", s + l, (l > m ? l : m) }')"
}

# The game's frame rate by the last mean frame time, for the messages.
walk_frame_rate() {
  [ -n "$walk_frame_ms" ] || { echo "not yet known"; return; }
  awk -v ms="$walk_frame_ms" 'BEGIN { if (ms > 0) printf "%.1f frames a second", 1000 / ms; else print "not yet known" }'
}

# Waits for a log line holding the text after the cursor named (walk_cursor when none) while the
# game draws at most the frames given from the frame named (the wait's start when none). Fails with
# walk_why "frames" (the game went on without the line), "stopped" (no new frame for
# KZ8_WALK_STALL_SECONDS) or "ended".
walk_wait_line() {
  local text=$1 budget=$2 start
  local -n cursor=${3:-walk_cursor}
  walk_read "" 0
  start=${4:-$walk_frames}
  walk_moved_at=$SECONDS
  while :; do
    # A game that has ended is read once more: its last lines may hold the one waited for.
    local running=1
    walk_running || running=0
    walk_read "$text" "$cursor"
    if ((walk_found > 0)); then
      cursor=$walk_found
      walk_moved_at=$SECONDS
      return 0
    fi
    if ((!running)); then walk_why=ended; return 1; fi
    if ((walk_frames - start > budget)); then walk_why=frames; return 1; fi
    if ((SECONDS - walk_moved_at > KZ8_WALK_STALL_SECONDS)); then walk_why=stopped; return 1; fi
    sleep 0.5
  done
}

# Why a wait for stage NUMBER of COUNT, NAME, failed, in one line.
walk_failure() {
  local number=$1 count=$2 name=$3 text=$4 budget=$5 since=$((walk_frames - walk_stage_frames))
  case $walk_why in
    frames) echo "== stage $number of $count \"$name\" did not come within $budget frames of the stage before (no log line \"$text\"): the game went on $since frames, to frame $walk_frames, at $(walk_frame_rate); the walk ends here" ;;
    stopped) echo "== stage $number of $count \"$name\" did not come: the game stopped moving $since frames after the stage before (at frame $walk_frames, $(walk_frame_rate) before it stopped; no new frame for $KZ8_WALK_STALL_SECONDS s); the walk ends here" ;;
    *) echo "== the game ended before stage $number of $count \"$name\", $since frames after the stage before (at frame $walk_frames): the walk ends here" ;;
  esac
}

# The window as it stood when a stage did not come (the game still running): what the page
# showed tells where the walk's input went. Uses the build's window-shot tool; left out without it.
walk_failure_shot() {
  local shot="$KZ8_WALK_TOOLS/window_shot/kz8_window_shot.exe"
  [ "$walk_why" = frames ] || [ "$walk_why" = stopped ] || return 0
  [ -f "$shot" ] || return 0
  (cd "$walk_dir" && /usr/lib/wine/wine64 "$shot" KZ8PCWindow 'screenshots\failed_stage.png' 5 500 >failed_stage_shot.log 2>&1)
  [ -s "$walk_dir/screenshots/failed_stage.png" ] && echo "   the window then: $walk_dir/screenshots/failed_stage.png"
}

# The game's threads as they stood when it stopped moving (or did not end once its window closed),
# from winedbg (left out without it): each thread's first frames, the game's own named from its
# symbol table. Kept whole in threads.txt.
walk_print_threads() {
  local pid out="$walk_dir/threads.txt" exe="$walk_dir/kz8pc.exe" nm=x86_64-w64-mingw32-nm
  [ -f "$exe" ] && walk_running || return 0
  pid=$(timeout 120 /usr/lib/wine/wine64 winedbg --command "info process" 2>/dev/null | tr -d '\r' |
    awk "/'kz8pc.exe'/ { print \$1; exit }")
  [ -n "$pid" ] || return 0
  timeout 300 /usr/lib/wine/wine64 winedbg --command "bt all" "0x$pid" 2>/dev/null | tr -d '\r' >"$out"
  [ -s "$out" ] || return 0
  echo "   the game's threads then (each one's innermost frames first; all in $out):"
  # The symbols sorted by address, 16 hex digits each, so that strings compare as numbers. The game
  # loads at 0x140000000: a frame "kz8pc (+0xN)" is at 000000014 and N in 7 digits.
  { command -v "$nm" >/dev/null && "$nm" -n -C --defined-only "$exe" 2>/dev/null; echo "== frames"; cat "$out"; } |
    awk 'function flush() { if (thread != "") print "     " thread ":" substr(frames, 1, 500); thread = "" }
      phase == 0 && /^== frames$/ { phase = 1; next }
      phase == 0 { if (length($1) == 16 && ($2 == "T" || $2 == "t")) { n++; at[n] = tolower($1); $1 = ""; $2 = ""; name[n] = substr($0, 3) } next }
      /^Backtracing for thread/ { flush(); if (index($0, "kz8pc.exe")) thread = $4; frames = ""; shown = 0; next }
      /^ *=?>?[0-9]+ 0x/ && thread != "" && shown < 10 {
        label = ""
        if (match($0, /kz8pc \(\+0x[0-9a-f]+\)/)) {
          off = substr($0, RSTART + 10, RLENGTH - 11)
          want = "000000014" substr("0000000", 1, 7 - length(off)) off
          lo = 0; hi = n
          while (lo < hi) { mid = int((lo + hi + 1) / 2); if (at[mid] <= want) lo = mid; else hi = mid - 1 }
          label = lo > 0 ? name[lo] : "kz8pc+0x" off
          gsub(/\(anonymous namespace\)::/, "", label); sub(/[(<].*/, "", label)
        } else if (match($0, /0x[0-9a-f]+ [A-Za-z_][^ (]*\(/)) {
          label = substr($0, RSTART, RLENGTH - 1); sub(/^0x[0-9a-f]+ /, "", label)
        } else if (match($0, /in [A-Za-z0-9_.]+ \(\+0x[0-9a-f]+\)/)) {
          label = substr($0, RSTART + 3, RLENGTH - 4); sub(/ \(\+/, "+", label)
        }
        frames = frames (shown ? " < " : " ") label; shown++ }
      END { flush() }'
}

# The game names each service hook its start-up wiring left at its stand-in ("hooks: at default:
# NAME", then "hooks: N at default of M"). A hook at its default that the list does not declare
# fails the walk; so does a declared one the game now sets, since the list and CONTRIBUTING.md's
# "Not built yet" would then claim more is missing than is.
walk_check_hooks() {
  local log declared found extra missing
  log=$(walk_log)
  if ! grep -qE '^hooks: [0-9]+ at default of [0-9]+$' <<<"$log"; then
    echo "== the game's log holds no start-up report of its service hooks"
    return 1
  fi
  declared=$(grep -vE '^[[:space:]]*(#|$)' "$KZ8_HOOKS_DECLARED" | tr -d ' \t' | sort -u)
  found=$(sed -n 's/^hooks: at default: //p' <<<"$log" | sort -u)
  extra=$(comm -13 <(printf '%s\n' "$declared") <(printf '%s\n' "$found") | grep -v '^$')
  missing=$(comm -23 <(printf '%s\n' "$declared") <(printf '%s\n' "$found") | grep -v '^$')
  if [ -n "$extra" ]; then
    echo "== service hooks at their defaults that tests/e2e/hooks_at_default.txt does not declare:"
    sed 's/^/   /' <<<"$extra"
  fi
  if [ -n "$missing" ]; then
    echo "== declared in tests/e2e/hooks_at_default.txt but set by the game (take them off the list and CONTRIBUTING.md's \"Not built yet\"):"
    sed 's/^/   /' <<<"$missing"
  fi
  [ -z "$extra" ] && [ -z "$missing" ] || return 1
  echo "== service hooks: $(grep -c . <<<"$found") at their defaults, as declared"
}

# Closing its window is how a player ends the game: it then stops its threads and ends with its
# own exit code. Only a game that does not end within KZ8_WALK_CLOSE_SECONDS (20) after that is
# killed; the seconds it took are kept in walk_close_took.
walk_close_took=""
walk_close_game() {
  walk_running || return 0
  local limit=${KZ8_WALK_CLOSE_SECONDS:-20} start
  (cd "$walk_dir" && /usr/lib/wine/wine64 taskkill /im kz8pc.exe >/dev/null 2>&1) || true
  start=$EPOCHREALTIME
  while walk_running && (($(date +%s) - ${start%.*} < limit)); do sleep 0.1; done
  walk_close_took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  if walk_running; then
    echo "== kz8pc did not end within $limit s of its window closing: it is killed"
    # A game that stopped moving had its threads printed already.
    [ "${walk_why:-}" = stopped ] || walk_print_threads
    kill -KILL "$walk_game_pid" 2>/dev/null
    wait "$walk_game_pid" 2>/dev/null
    return 1
  fi
  echo "== kz8pc ended $walk_close_took s after its window was closed"
}

# Over the arcade menu: the frame time monitor turned on with its hotkey (F3), a screenshot asked
# for with its hotkey (F1: its notice shows once the file is written) and the window saved as a
# player sees it, overlays included (the game's own screenshots hold the picture only); then the
# monitor turned off again (three more levels). Uses the build's key and window-shot tools;
# without them the step is left out.
KZ8_WALK_TOOLS="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/${KZ8_RUN_PRESET:-win64}/tools"
walk_overlay_shot() {
  local key="$KZ8_WALK_TOOLS/send_key/kz8_send_key.exe" shot="$KZ8_WALK_TOOLS/window_shot/kz8_window_shot.exe" n
  [ -f "$key" ] && [ -f "$shot" ] || return 0
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x72 5 >/dev/null 2>&1
  # The shot and the key start together (a program's start is slow on a busy machine): the shot
  # is taken 1.5 s after its start, inside the notice's two seconds.
  (cd "$walk_dir" && /usr/lib/wine/wine64 "$shot" KZ8PCWindow 'screenshots\overlays.png' 5 1500 >overlays_shot.log 2>&1) &
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x70 5 >/dev/null 2>&1
  wait $!
  # Its screenshot's line is not a stage's.
  walk_wait_line "^screenshot: " 1800 walk_shot_cursor
  for n in 1 2 3; do /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x72 5 >/dev/null 2>&1; done
  if [ -s "$walk_dir/screenshots/overlays.png" ]; then
    echo "   overlays: $walk_dir/screenshots/overlays.png (the frame time monitor and a screenshot's notice)"
  fi
}

# Over the race's quick menu: the settings menu opened with its hotkey (F2), walked down to the
# HUD text colour's blue (GAME, HUD, COLORS, TEXT), the blue raised with a held key and the window
# saved with the menu open (screenshots/settings_menu.png); then the menu closed and the window
# saved again with the HUD in its new colour (screenshots/hud_colour.png); then the blue put back
# (ENTER: the game's), which the walk's input waits for, the MEMORY CARDS and CONTROLS pages
# pictured before it. Uses the build's key and window-shot tools; without them the step is left out.
walk_settings_menu_shot() {
  local key="$KZ8_WALK_TOOLS/send_key/kz8_send_key.exe" shot="$KZ8_WALK_TOOLS/window_shot/kz8_window_shot.exe"
  [ -f "$key" ] && [ -f "$shot" ] || return 0
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x71,0x28,0x28,0x28,0x28,0x28,0x27,0x28,0x28,0x28,0x28,0x28,0x28,0x27,0x28,0x28,0x28,0x28,0x28,0x28,0x27,0x28,0x27,0x28,0x28,0x28,0x27*50 5 >/dev/null 2>&1
  (cd "$walk_dir" && /usr/lib/wine/wine64 "$shot" KZ8PCWindow 'screenshots\settings_menu.png' 5 500 >settings_shot.log 2>&1)
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x1B 5 >/dev/null 2>&1
  (cd "$walk_dir" && /usr/lib/wine/wine64 "$shot" KZ8PCWindow 'screenshots\hud_colour.png' 5 500 >>settings_shot.log 2>&1)
  # The menu opens where it was left, on that blue: down past the other 20 colours and EXTRAS to
  # MEMORY CARDS, opened (screenshots/settings_memory_cards.png); down past its two slots to
  # CONTROLS, opened, then PLAYER 1 and its CONTROLLER (screenshots/settings_controls.png); then
  # up the 29 rows back to the blue before it is put back, so that the menu is closed before the
  # walk's input goes on (the game's pads take nothing while it is open).
  /usr/lib/wine/wine64 "$key" KZ8PCWindow "0x71$(printf ',0x28%.0s' $(seq 23)),0x27" 5 >/dev/null 2>&1
  (cd "$walk_dir" && /usr/lib/wine/wine64 "$shot" KZ8PCWindow 'screenshots\settings_memory_cards.png' 5 500 >>settings_shot.log 2>&1)
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x28,0x28,0x28,0x27,0x28,0x27,0x28,0x28,0x27 5 >/dev/null 2>&1
  (cd "$walk_dir" && /usr/lib/wine/wine64 "$shot" KZ8PCWindow 'screenshots\settings_controls.png' 5 500 >>settings_shot.log 2>&1)
  /usr/lib/wine/wine64 "$key" KZ8PCWindow "0x26$(printf ',0x26%.0s' $(seq 28)),0x0D,0x1B" 5 >/dev/null 2>&1
  if [ -s "$walk_dir/screenshots/settings_menu.png" ]; then
    echo "   settings menu: $walk_dir/screenshots/settings_menu.png (the HUD text's blue raised), then"
    echo "   $walk_dir/screenshots/hud_colour.png (the menu closed, the HUD in that colour)"
  fi
  if [ -s "$walk_dir/screenshots/settings_memory_cards.png" ]; then
    echo "   settings menu pages: $walk_dir/screenshots/settings_memory_cards.png (MEMORY CARDS) and"
    echo "   $walk_dir/screenshots/settings_controls.png (CONTROLS, player 1's controller)"
  fi
}

# During the race, when the game's folder holds texture_pack (scripts/run: the settings' one
# replacement folder, dumping at SELECT, the pre-cache off, files' loads logged): the texture menu
# opened with its hotkey (F10), down to TEXTURE, the first drawn texture chosen (RIGHT) and
# dumped (ENTER) to tex_replacements\dumps_selected; our tool (tools/texture_pack) writes a
# magenta and yellow checkerboard under the dump's name into texture_pack; the menu's REFRESH
# (UP, ENTER) finds it, the menu is closed (ESC), the loader's line for the key is waited for and
# the window saved with the replacement drawn (screenshots/texture_replaced.png).
KZ8_WALK_TEXTURE_PACK="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/texture_pack/texture_pack.py"
walk_tex_cursor=0
walk_texture_replacement() {
  local key="$KZ8_WALK_TOOLS/send_key/kz8_send_key.exe" shot="$KZ8_WALK_TOOLS/window_shot/kz8_window_shot.exe"
  local dumps="$walk_dir/tex_replacements/dumps_selected" dump="" name
  [ -f "$key" ] && [ -f "$shot" ] || return 0
  walk_tex_cursor=$walk_cursor
  # The menu lists the textures drawn once it is open, and keeps the chosen one's pixels when it
  # is next drawn (green): the choice and the dump each wait a second; the next texture is
  # chosen if no file came.
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x79,0x28,0x28,0x28,0x28,0x28 5 >/dev/null 2>&1
  for _ in 1 2 3 4 5; do
    sleep 1
    /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x27 5 >/dev/null 2>&1
    sleep 1
    /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x0D 5 >/dev/null 2>&1
    for _ in $(seq 25); do
      dump=$(find "$dumps" -maxdepth 1 -name '*.png' 2>/dev/null | head -n 1)
      [ -n "$dump" ] && [ -s "$dump" ] && break 2
      dump=""
      sleep 0.2
    done
  done
  if [ -z "$dump" ]; then
    echo "== stage \"a texture dumped from the texture menu\" did not come after five tries (nothing in $dumps)"
    return 1
  fi
  sleep 0.5
  name=$(basename "$dump" .png)
  echo "== stage: a texture dumped from the texture menu ($dump)"
  if ! python3 "$KZ8_WALK_TEXTURE_PACK" "$dump" "$walk_dir/texture_pack" | sed 's/^/   /'; then
    echo "== the replacement for $name could not be written"
    return 1
  fi
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x26,0x0D 5 >/dev/null 2>&1
  if ! walk_wait_line "textures: refreshed: " 3600 walk_tex_cursor; then
    echo "== stage \"the texture menu's refresh\" did not come ($walk_why at frame $walk_frames, $(walk_frame_rate); no log line \"textures: refreshed: \")"
    return 1
  fi
  echo "== stage: the texture menu's refresh ($(walk_log | sed -n "${walk_tex_cursor}s/^textures: refreshed: //p"))"
  /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x1B 5 >/dev/null 2>&1
  if ! walk_wait_line "textures: $name: " 3600 walk_tex_cursor; then
    echo "== stage \"the replacement loaded\" did not come ($walk_why at frame $walk_frames, $(walk_frame_rate); no log line \"textures: $name: \")"
    return 1
  fi
  echo "== stage: the replacement loaded ($(walk_log | sed -n "${walk_tex_cursor}p"))"
  (cd "$walk_dir" && /usr/lib/wine/wine64 "$shot" KZ8PCWindow 'screenshots\texture_replaced.png' 5 500 >texture_shot.log 2>&1)
  if [ ! -s "$walk_dir/screenshots/texture_replaced.png" ]; then
    echo "== the window could not be saved with the replacement drawn"
    return 1
  fi
  echo "   replaced texture: $walk_dir/screenshots/texture_replaced.png (magenta and yellow squares)"
}

# The game's use of the machine so far, from its process's figures (the Wine process is the
# game's): its CPU time (every thread) against the time it has run, and its peak resident memory.
# Kept in walk_usage for the caller's summary.
walk_usage=""
walk_measure_usage() {
  local pid=$walk_game_pid hz up cpu wall peak
  [ -r "/proc/$pid/stat" ] && [ -r "/proc/$pid/status" ] || return 0
  hz=$(getconf CLK_TCK)
  up=$(cut -d' ' -f1 /proc/uptime)
  # The fields after the name in parentheses: utime and stime are the 12th and 13th, the start the 20th.
  read -r cpu wall <<<"$(sed 's/^.*) //' "/proc/$pid/stat" | awk -v hz="$hz" -v up="$up" '{ printf "%.1f %.1f\n", ($12 + $13) / hz, up - $20 / hz }')"
  peak=$(awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status")
  walk_usage=$(awk -v c="$cpu" -v w="$wall" -v p="$peak" -v n="$(nproc)" 'BEGIN {
    printf "CPU %.1f s in %.1f s (%.0f%% of one core, %d cores); peak memory %d MB resident", c, w, (w > 0 ? 100 * c / w : 0), n, p }')
  echo "== the game's use of the machine: $walk_usage"
}

# The full walk starts the game with both memory cards out (their save folders moved out of the
# saves root into cards_out), so that the warning before the opening shows; once it is pictured
# they are put back, the warning goes by itself, and the rest of the walk sees the cards as they
# were.
walk_cards_out() {
  local folder
  mkdir -p "$walk_dir/cards_out" || return 1
  while IFS= read -r folder; do
    mkdir -p "$walk_dir/cards_out/$(basename "$(dirname "$folder")")" &&
      mv "$folder" "$walk_dir/cards_out/$(basename "$(dirname "$folder")")/" || return 1
  done < <(find "$walk_dir/saves" -mindepth 2 -maxdepth 2 -type d -name 'default[12]')
}
walk_cards_back() {
  local folder root
  [ -d "$walk_dir/cards_out" ] || return 0
  while IFS= read -r folder; do
    root="$walk_dir/saves/$(basename "$(dirname "$folder")")"
    [ -e "$root/$(basename "$folder")" ] || mv "$folder" "$root/"
  done < <(find "$walk_dir/cards_out" -mindepth 2 -maxdepth 2 -type d)
  rm -rf "$walk_dir/cards_out"
}

# The screenshot hotkey (F1) sent to the game's window; without the key tool nothing is sent.
walk_hotkey_shot() {
  local key="$KZ8_WALK_TOOLS/send_key/kz8_send_key.exe"
  [ -f "$key" ] && /usr/lib/wine/wine64 "$key" KZ8PCWindow 0x70 5 >/dev/null 2>&1
  return 0
}

# The stages given (KZ8_WALK_STAGES' form) of the walk MODE (full or short) in turn, each announced
# with the frames the game drew since the stage before; returns non-zero at the first that did not
# come. The records' copies, the screenshots' list and the walk's extra steps go with their stages.
walk_stages() {
  local mode=$1 stage name text budget shot only file number=0 count=0 records=0 walk_stage_at
  shift
  for stage in "$@"; do
    IFS='|' read -r name text budget shot only <<<"$stage"
    [ -n "$only" ] && [ "$only" != "$mode" ] && continue
    count=$((count + 1))
  done
  walk_stages_count=$count
  walk_read "" 0
  walk_stage_frames=$walk_frames
  for stage in "$@"; do
    IFS='|' read -r name text budget shot only <<<"$stage"
    [ -n "$only" ] && [ "$only" != "$mode" ] && continue
    number=$((number + 1))
    # A stage marked by its own screenshot: the screenshot's line comes when its file is written,
    # which on a busy machine can be after the next stage's line. So it is looked for on the
    # screenshots' cursor (after the stage before as well), and the stages' cursor stays.
    local stage_cursor=walk_cursor
    if [ "$text" = "^screenshot: " ]; then
      ((walk_shot_cursor < walk_cursor)) && walk_shot_cursor=$walk_cursor
      stage_cursor=walk_shot_cursor
    fi
    if ! walk_wait_line "$text" "$budget" "$stage_cursor" "$walk_stage_frames"; then
      walk_failure "$number" "$count" "$name" "$text" "$budget"
      walk_failure_shot
      [ "$walk_why" = stopped ] && walk_print_threads
      return 1
    fi
    # The game's frame at the stage's line: the last progress line before it.
    ((walk_found_frames >= 0)) && walk_stage_at=$walk_found_frames || walk_stage_at=$walk_stage_frames
    walk_stages_came=$number
    echo "== stage: $name ($((walk_stage_at - walk_stage_frames)) frames after the stage before)"
    walk_stage_frames=$walk_stage_at
    if [ "$text" = "PC: race: the cars' records at the end" ]; then
      records=$((records + 1))
      cp "$walk_dir/car_records.bin" "$walk_dir/car_records.$records.bin" 2>/dev/null
    fi
    # The replay check's and the frame times' summaries are shown as the game logged them.
    [[ "$text" == " frames compared: " || "$text" == "race: frame times over " ]] && echo "   $(walk_log | sed -n "${walk_cursor}p")"
    # A replay reads no pad: the screenshot hotkey (F1) pictures it. The night race's replay is
    # pictured 60 frames in, once its first picture's fade is over.
    if [ "$shot" != 0 ] && [[ "$name" == "the night race's replay"* ]]; then
      local walk_no_line=$walk_cursor
      walk_wait_line "(no such line)" 60 walk_no_line
    fi
    [ "$shot" != 0 ] && [[ "$name" == "the race's replay from its quick menu"* || "$name" == "the replay theatre plays"* ||
      "$name" == "the night race's replay"* ]] && walk_hotkey_shot
    if [ "$shot" != 0 ]; then
      if [ "$stage_cursor" != walk_shot_cursor ] && ! walk_wait_line "^screenshot: " 1800 walk_shot_cursor; then
        echo "== the screenshot of stage \"$name\" was not written (the game $([ "$walk_why" = frames ] && echo "went on 1800 frames" || echo "$walk_why"), at frame $walk_frames, $(walk_frame_rate)): the walk ends here"
        return 1
      fi
      # The file's name after the game's folder, and whether its screen is drawn.
      file=$(walk_log | sed -n "${walk_shot_cursor}s/^screenshot: .*\\\\\(.*\.png\) (.*/\1/p")
      printf '%s\t%s\t%s\n' "$file" "$shot" "$name" >>"$walk_dir/screenshots/stages.txt"
      echo "   screenshot: $walk_dir/screenshots/$file"
      [ "$name" = "arcade menu" ] && walk_overlay_shot
      [[ "$name" == "quick menu over the race"* ]] && walk_settings_menu_shot
      [[ "$name" == "the memory-card warning before the opening"* ]] && walk_cards_back
    fi
    if [[ "$name" == "race seen from a second camera"* ]] && [ "$mode" = full ] && [ -d "$walk_dir/texture_pack" ]; then
      walk_texture_replacement || return 1
    fi
    # KZ8_WALK_CLOSE_AT: the walk ends at the stage of that name (after walk_before_close, when
    # the caller has one), closing the game's window there.
    if [ "$name" = "${KZ8_WALK_CLOSE_AT:-}" ]; then
      declare -F walk_before_close >/dev/null && { walk_before_close || status=1; }
      echo "== the walk ends at stage $number of $count (KZ8_WALK_CLOSE_AT)"
      return 0
    fi
  done
  echo "== all $count stages came"
}

# The frame times of every race driven in the walk, from the game's line at each race's end
# ("race: frame times over N frames: median M ms, ... worst W ms (frame F)", counted from the first
# frame shown after the loading): how many, the worst frame of them all with its race and frame,
# whether it is under the 500 ms the walk aims at, and the range of the races' medians. Then the
# warm-ups (the frames drawn off screen behind the loading's transition before a race or a replay
# is shown): part of the loading, not race frames.
walk_race_frames() {
  awk '
    /^race: frame times over / {
      n++
      median = $0; sub(/.*median /, "", median); sub(/ ms.*/, "", median)
      worst = $0; sub(/.* worst /, "", worst); sub(/ ms.*/, "", worst)
      frame = $0; sub(/.*\(frame /, "", frame); sub(/\).*/, "", frame)
      if (n == 1 || worst + 0 > top) { top = worst + 0; race = n; at = frame }
      if (n == 1 || median + 0 < low) low = median + 0
      if (n == 1 || median + 0 > high) high = median + 0
    }
    /^rvg: warm-up, then / {
      ms = $0; sub(/.* in all, /, "", ms); sub(/ ms since .*/, "", ms)
      warm++
      if (ms + 0 > longest) longest = ms + 0
    }
    END {
      if (n) printf "the races'"'"' frame times after loading: %d race%s, the worst frame %.1f ms (race %d'"'"'s frame %d), %s 500 ms; medians %.1f to %.1f ms\n",
        n, (n > 1 ? "s" : ""), top, race, at, (top < 500 ? "under" : "NOT under"), low, high
      else print "the races'"'"' frame times after loading: (not logged)"
      if (warm) printf "their warm-ups behind the loading'"'"'s transition (loading, not race frames): %d, the longest %d ms\n", warm, longest
    }'
}

# The walk's own figures, for its summary and for the README, which quotes them: the stages that
# came and their screenshots, the first race's lap times and frame times, its warm-up and the check
# of its first frames' draw states against it, every race's worst frame after loading, and the
# machine's load while the game ran.
walk_summary() {
  local log shots
  log=$(walk_log)
  shots=$(grep -c . "$walk_dir/screenshots/stages.txt" 2>/dev/null)
  echo "stages: $walk_stages_came of $walk_stages_count came, ${shots:-0} of them pictured by the game's screenshots"
  echo "the first race's lap times:"
  awk '/^race: frame times over / { exit } sub(/^race: car /, "") { print "  car " $0 }' <<<"$log"
  echo "the first race's frame times: $(sed -n 's/^race: frame times over //p' <<<"$log" | head -n 1)"
  echo "its warm-up: $(sed -n 's/^rvg: warm-up: //p' <<<"$log" | head -n 1)"
  echo "  then $(sed -n 's/^rvg: warm-up, then //p' <<<"$log" | head -n 1)"
  echo "its first frames' draw states: $(sed -n 's/^rvg: draw states: //p' <<<"$log" | head -n 1)"
  walk_race_frames <<<"$log"
  if ((walk_load_samples > 0)); then
    awk -v s="$walk_load_sum" -v n="$walk_load_samples" -v m="$walk_load_max" -v c="$(nproc)" \
      'BEGIN { printf "the machine'"'"'s load (1-minute average) while the game ran: mean %.1f, highest %.1f, on %d cores\n", s / n, m, c }'
  fi
}

walk_game() {
  walk_dir=$1
  walk_progress_reset
  local status=0
  rm -f "$walk_dir/kz8pc.log" "$walk_dir/car_records.bin" "$walk_dir"/car_records.*.bin "$walk_dir/screenshots/stages.txt"
  # Each race rewrites the cars' records at its end: the walk keeps a copy of each race's
  # (car_records.1.bin, car_records.2.bin, ... in the order of the records' stages).
  # KZ8_WALK_SHORT_RACE=1 (the end-to-end test): the arcade race is left through its pause menu
  # soon after the start, and the replay theatre, the time trial and the demonstration are left
  # out; otherwise the arcade race is driven to its finish. The career race is driven to its
  # finish in both. The input's blocks between "#full {"
  # or "#short {" and "#}" belong to that walk only, those between "#overlays {" and "#}" to a
  # walk that pictures the overlays (it has the key and window-shot tools).
  local mode=full overlays=0
  [ -n "${KZ8_WALK_SHORT_RACE:-}" ] && mode=short
  [ -f "$KZ8_WALK_TOOLS/send_key/kz8_send_key.exe" ] && [ -f "$KZ8_WALK_TOOLS/window_shot/kz8_window_shot.exe" ] && overlays=1
  if ! awk -v mode="$mode" -v overlays="$overlays" '/^#(full|short|overlays) \{$/ {
        skip = $0 == "#overlays {" ? !overlays : $0 != "#" mode " {"; next } /^#\}$/ { skip = 0; next } !skip' \
      <"$KZ8_WALK_INPUT" >"$walk_dir/walk.input" || ! mkdir -p "$walk_dir/screenshots"; then
    echo "== the walk's input could not be put beside the game: the walk does not start"
    return 1
  fi
  if [ "$mode" = full ] && ! walk_cards_out; then
    echo "== the memory cards could not be taken out for the warning before the opening: the walk does not start"
    walk_cards_back
    return 1
  fi
  # The replay check keeps the race tick by tick and compares its replay with it. The renderer's
  # statistics lines show the walk the game's progress; the draw states of each race's first frames
  # are checked against those its warm-up drew off screen.
  (cd "$walk_dir" && KZ8PC_INPUT_SCRIPT=walk.input KZ8PC_CAR_RECORDS=car_records.bin KZ8PC_REPLAY_SYNC=1 \
    KZ8PC_RVG_STATS=$KZ8_WALK_FRAME_LINES KZ8PC_RVG_STATE_CHECK=${KZ8_WALK_STATE_CHECK:-30} \
    exec /usr/lib/wine/wine64 kz8pc.exe >wine.log 2>&1) &
  walk_game_pid=$!
  walk_stages "$mode" "${KZ8_WALK_STAGES[@]}" || status=1
  walk_cards_back
  walk_check_hooks || status=1
  walk_measure_usage
  echo "== stage: the game's window is closed"
  walk_close_game || status=1
  wait "$walk_game_pid" 2>/dev/null
  local code=$?
  echo "== kz8pc ended with code $code"
  # What Wine itself printed (a lost display or Wine server, a fault outside the game's code):
  # the game's own log does not see it.
  if [ "$code" != 0 ] && [ -s "$walk_dir/wine.log" ]; then
    echo "== the last lines Wine printed ($walk_dir/wine.log):"
    tail -n 20 "$walk_dir/wine.log" | sed 's/^/   /'
  fi
  [ "$code" = 0 ] || status=1
  return $status
}
