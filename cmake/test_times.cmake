# Each test program's time limit (CTest's TIMEOUT), fitted to the program: twenty times its time
# on this machine when quiet, and no less than a floor. On a machine loaded five to ten times over
# by other builds a program took up to about eight times its quiet time (a 3-test renderer
# program 90 s instead of 11); programs that open and write many files under Wine wait on the
# Wine server, which every test running at once shares, and took ten times theirs in a clean-clone
# run beside a walk (the settings programs: 466 s of 47, and a timeout at 330 s of 33). A limit
# closer than that fails programs that would pass; one further above it only makes a hang cost
# more. A program whose end does not come fails within seconds anyway (the tests' main watches
# it).
#
# The programs slower than the floor's tenth (those below it get the floor, ten times theirs or
# more), with their quiet seconds, native (host, under the sanitizers) and under Wine (win64; 0
# where the program is not built), from CTest's timings of a whole run at -j 8:
set(KZ8_TEST_SECONDS
  console_link_test                     8   21
  demo_disc_test                       24    5
  game_conductor_test                  46    5
  game_database_test                   13    9
  game_memcard_files_test              13   13
  game_menu_setting_test               13    2
  game_movie_test                      21    3
  game_race_kinds_demo_course_test     15    4
  game_race_pause_test                 17    3
  game_sound_test                      33   23
  launcher_controls_test                0   25
  launcher_music_test                  19    4
  launcher_program_test                 0   52
  launcher_run_test                    39   20
  launcher_window_test                  0  150
  platform_crash_test                   0   38
  platform_settings_menu_test          12   33
  platform_settings_test               21   47
  platform_window_test                  0   30
  rvg_gs_draw_test                      0   30
  rvg_vu_draw_test                      0   88
  spu2_test                            16    5
)
set(KZ8_TEST_TIMEOUT_FACTOR 20)
set(KZ8_TEST_TIMEOUT_FLOOR_HOST 120)
set(KZ8_TEST_TIMEOUT_FLOOR_WIN 180)

# The limit of the named program into `out`.
function(kz8_test_timeout name out)
  if(WIN32)
    set(limit ${KZ8_TEST_TIMEOUT_FLOOR_WIN})
    set(column 2)
  else()
    set(limit ${KZ8_TEST_TIMEOUT_FLOOR_HOST})
    set(column 1)
  endif()
  list(FIND KZ8_TEST_SECONDS ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + ${column}")
    list(GET KZ8_TEST_SECONDS ${at} seconds)
    math(EXPR scaled "${seconds} * ${KZ8_TEST_TIMEOUT_FACTOR}")
    if(scaled GREATER limit)
      set(limit ${scaled})
    endif()
  endif()
  set(${out} ${limit} PARENT_SCOPE)
endfunction()
