/*
 * Carries the game from screen to screen: a tap goes to the handler of the current screen, which
 * changes the board and the state fields, and frameStep, run after a frame is drawn, does what the
 * tap left to do, such as the end check, the computer's turn and the quit. Taps, frames and a
 * signal's quit can come on different threads, so they share one lock, recursive because its
 * holders call each other. The settings are laid over the defaults in init and go back to the
 * store in quit.
 */
#include "ranqor/game.h"

namespace ranqor {

using Guard = std::lock_guard<std::recursive_mutex>;

Game::Game(SoundService& sounds, GameHost& host, SettingsStore* store) : sounds_(sounds), host_(host), store_(store) {
  // The player's attack and the computer's turn are both handed gated_, so it must know its game
  // before either runs.
  gated_.game = this;
}

void Game::init() {
  Guard guard(mutex_);
  screen = Title;
  helpPage = skill = boardStyle = savedSkill = savedBoardStyle = 0;
  pieceSelected = computerToMove = thinkPending = false;
  selectedSquare = b.lastKilled = gameResult = 0;
  soundOn = onlineHelp = bannerShown = true;
  movesLeft = blitzLimit = 10;
  // Comes last, because a setting that is absent or out of range leaves the default set above in
  // place.
  loadSettings();
}

void Game::loadSettings() {
  if (!store_) return;
  const StoredSettings s = store_->load();
  Guard guard(mutex_);
  // A number other than 0 counts as on: a stored 5 turns the help on and is saved back as 1.
  if (s.onlineHelp) onlineHelp = *s.onlineHelp != 0;
  if (s.soundFX) soundOn = *s.soundFX != 0;
  // Values outside their tables would index past the piece images, backgrounds and texts: such a
  // value keeps its default.
  if (s.skills && *s.skills <= Blitzkrieg) skill = static_cast<std::int32_t>(*s.skills);
  if (s.board && *s.board <= Marble) boardStyle = static_cast<std::int32_t>(*s.board);
  if (s.blitz && *s.blitz >= kBlitzMin && *s.blitz <= kBlitzMax)
    blitzLimit = movesLeft = static_cast<std::int32_t>(*s.blitz);
  // The settings screen's cancel puts back the skill and board style as kept: those stored count as
  // kept, as if accepted, so that a cancel never throws them away for the defaults.
  savedSkill = skill;
  savedBoardStyle = boardStyle;
}

SettingValues Game::settingValues() const {
  return {onlineHelp ? 1u : 0u, soundOn ? 1u : 0u, static_cast<std::uint32_t>(skill),
          static_cast<std::uint32_t>(boardStyle), static_cast<std::uint32_t>(movesLeft)};
}

long Game::saveSettings() {
  // Having no store counts as success, so quit does not report a failed save.
  if (!store_) return 0;
  Guard guard(mutex_);
  return store_->save(settingValues());
}

void Game::playSound(int id, bool loop) {
  if (soundOn) sounds_.playSound(id, loop);
}

void Game::stopSound() { sounds_.stopSound(); }

void Game::toggleSound(bool withMusic) {
  if (soundOn) {
    stopSound();
    soundOn = false;
  } else {
    soundOn = true;
    if (withMusic) titleMusic();
  }
}

void Game::minimise() {
  stopSound();
  host_.requestSuspend();
}

void Game::deployAtRandom() {
  Guard guard(mutex_);
  // Seeds anew for each deal from the clock; the computer's turns then draw on the same generator.
  random.seed(host_.tickMilliseconds());
  b.deployAtRandom(random);
}

void Game::newGame() {
  click();
  screen = Deployment;
  // A selection left from the old game would make the first tap on the new deployment swap a piece
  // instead of selecting one.
  pieceSelected = false;
  deployAtRandom();
  resetMoves();
}

// Answers true once for each move of the player, as it clears thinkPending; tapPlay sets that
// again and restarts the count. The comparison is strict: for 2 seconds a count of 20 still waits
// and 21 passes.
bool Game::thinkDelayElapsed(int seconds) {
  Guard guard(mutex_);
  if (thinkPending && tickCount.load() > 10 * seconds) {
    thinkPending = false;
    return true;
  }
  return false;
}

GameEnd Game::checkGameEnd() {
  Guard guard(mutex_);
  const GameEnd end = b.gameEnd(movesLeft);
  if (end == GameEnd::PlayerWon) {
    // Leaving Play below keeps this from repeating: frameStep checks for an end only on that
    // screen, so the music is not started again with every frame.
    playSound(kSoundResultsMusic, true);
    computerToMove = false;
    screen = Results;
    // 0 stands for a won game and 1 for a lost one; ABORT during play also sets 1.
    gameResult = 0;
  } else if (end == GameEnd::PlayerLost) {
    playSound(kSoundResultsMusic, true);
    screen = Results;
    gameResult = 1;
  }
  return end;
}

void Game::frameStep() {
  Guard guard(mutex_);
  if (screen == Play) {
    // The end is checked before the computer answers, so a move that wins gets no reply. Because
    // the check may change the screen to Results, the screen is tested again.
    checkGameEnd();
    if (screen == Play && computerToMove && thinkDelayElapsed(2)) {
      ComputerOpponent(b, random, &gated_, [this] { return host_.tickMilliseconds(); }).computerTurn();
      // An end brought about by the computer's own move is found by checkGameEnd on the next
      // frame.
      computerToMove = false;
    }
  } else if (screen == Quit) {
    quit();
  }
}

void Game::quit() {
  Guard guard(mutex_);
  // A quit asked again (a signal while the title's QUIT saves, a frame drawn before the end) saves
  // nothing more: the first one's save, and what it said, stand.
  if (quitting_) return;
  quitting_ = true;
  screen = Quit;
  // The save comes before the quit request: once the frames stop, BoardGame::onShutdown reads its
  // outcome to choose the exit status and the error box.
  saveFailed_ = saveSettings() != 0;
  stopSound();
  host_.requestQuit();
}

void Game::onStylusDown(int x, int y) {
  Guard guard(mutex_);
  switch (screen) {
    case Title: tapTitle(x, y); break;
    case Deployment: tapDeployment(x, y); break;
    case Play: tapPlay(x, y); break;
    case HowToPlay: tapHowToPlay(x, y); break;
    case Settings: tapSettings(x, y); break;
    case About: tapAbout(x, y); break;
    case Results: tapResults(x, y); break;
    case Quit: break;
  }
}

void Game::tapTitle(int x, int y) {
  if (hit::titleStart.contains(x, y)) {
    click();
    screen = Deployment;
    deployAtRandom();
  } else if (hit::titleHowToPlay.contains(x, y)) {
    click();
    screen = HowToPlay;
  } else if (hit::titleSettings.contains(x, y)) {
    click();
    screen = Settings;
  } else if (hit::titleAbout.contains(x, y)) {
    click();
    screen = About;
  } else if (hit::titleQuit.contains(x, y)) {
    // Only marks the quit; the next frameStep sees this screen and calls quit, which saves.
    screen = Quit;
  } else if (hit::soundToggle.contains(x, y)) {
    toggleSound(true);
  } else if (hit::minimise.contains(x, y)) {
    minimise();
  }
}

// Help, minimise and sound (without music) on the deployment, play and results screens.
bool Game::tapCommonButtons(int x, int y) {
  if (hit::helpToggle.contains(x, y)) {
    onlineHelp = !onlineHelp;
  } else if (hit::minimise.contains(x, y)) {
    minimise();
  } else if (hit::soundToggle.contains(x, y)) {
    toggleSound(false);
  } else {
    return false;
  }
  return true;
}

void Game::tapDeployment(int x, int y) {
  // The player's pieces stand on squares 40 to 63, the last three rows of the 8 x 8 board: five
  // rows of 8 come before them, and 24 squares remain.
  for (int n = 40; n < kSquares; ++n) {
    if (!hit::square(n).contains(x, y)) continue;
    if (pieceSelected) {
      playSound(kSoundMove, false);
      // A second tap on the selected square comes here too, with both squares the same, and ends
      // the selection.
      b.swapPieces(selectedSquare, n);
      pieceSelected = false;
    } else {
      playSound(kSoundSelect, false);
      selectedSquare = n;
      pieceSelected = true;
    }
    return;
  }
  if (hit::start.contains(x, y)) {
    click();
    screen = Play;
    pieceSelected = false;
    selectedSquare = 0;
    // Can still be set from the game before: a loss found by checkGameEnd, or START pressed while
    // the computer was to move, leaves it on. Without this the player's first taps on the board
    // would be ignored.
    computerToMove = false;
    bannerShown = true;
    b.lastKilled = 0;
  } else if (hit::abort.contains(x, y)) {
    click();
    titleMusic();
    screen = Title;
    pieceSelected = false;
  } else {
    tapCommonButtons(x, y);
  }
}

void Game::tapPlay(int x, int y) {
  // While the computer is to move, taps on the board are ignored, but START, ABORT and the common
  // buttons still work.
  if (!computerToMove) {
    for (int n = 0; n < kSquares; ++n) {
      if (!hit::square(n).contains(x, y)) continue;
      if (b.isPlayerPiece(n)) {
        if (pieceSelected && n == selectedSquare) {
          pieceSelected = false;
        } else {
          playSound(kSoundSelect, false);
          selectedSquare = n;
          pieceSelected = true;
        }
      } else if (pieceSelected && isAdjacent(selectedSquare, n)) {
        // Reached for a neighbouring square that holds no piece of the player, so for an empty one
        // as well as for a computer piece. A square farther away changes nothing and keeps the
        // selection.
        b.resolvePlayerAttack(selectedSquare, n, &gated_);
        thinkPending = true;
        // The wait before the computer's answer is counted from this move.
        tickCount.store(0);
        computerToMove = true;
        pieceSelected = false;
        // Only Blitzkrieg counts down, once a move and not for a selection: a limit of 10 shows 9
        // after the first move. The next frameStep passes the new count to the end check.
        if (skill == Blitzkrieg) --movesLeft;
      }
      return;
    }
  }
  if (hit::start.contains(x, y)) {
    newGame();
  } else if (hit::abort.contains(x, y)) {
    click();
    playSound(kSoundResultsMusic, true);
    screen = Results;
    bannerShown = true;
    gameResult = 1;
    computerToMove = pieceSelected = false;
    resetMoves();
  } else {
    tapCommonButtons(x, y);
  }
}

void Game::tapHowToPlay(int x, int y) {
  if (hit::pagePrevious.contains(x, y)) {
    click();
    if (helpPage > 0) --helpPage;
  } else if (hit::pageNext.contains(x, y)) {
    click();
    // Pages run from 0 to 4; at either end the button clicks but the page stays.
    if (helpPage < 4) ++helpPage;
  } else if (hit::pageBack.contains(x, y)) {
    click();
    titleMusic();
    helpPage = 0;
    screen = Title;
  }
}

// Choices act on the live fields at once; the saved copies change only on accept, which is what
// lets cancel undo the skill and board style.
void Game::tapSettings(int x, int y) {
  if (hit::skillTraining.contains(x, y)) {
    skill = Training;
  } else if (hit::skillExpert.contains(x, y)) {
    skill = Expert;
  } else if (hit::skillBlitzkrieg.contains(x, y)) {
    skill = Blitzkrieg;
  } else if (hit::limitMinus.contains(x, y)) {
    if (blitzLimit > kBlitzMin) --blitzLimit;
    // movesLeft follows the limit, since it is the value the game counts down and settingValues
    // hands to the store.
    movesLeft = blitzLimit;
  } else if (hit::limitPlus.contains(x, y)) {
    if (blitzLimit < kBlitzMax) ++blitzLimit;
    movesLeft = blitzLimit;
  }
  if (hit::style0.contains(x, y)) {
    boardStyle = Pieces;
  } else if (hit::style1.contains(x, y)) {
    boardStyle = Wood;
  } else if (hit::style2.contains(x, y)) {
    boardStyle = Marble;
  } else if (hit::settingsAccept.contains(x, y)) {
    click();
    titleMusic();
    // Accepting keeps the choices for this run; they are written to the store when the game quits.
    savedSkill = skill;
    savedBoardStyle = boardStyle;
    screen = Title;
  } else if (hit::settingsCancel.contains(x, y)) {
    click();
    titleMusic();
    // The limit is not put back: it stays as the minus and plus left it.
    skill = savedSkill;
    boardStyle = savedBoardStyle;
    screen = Title;
  }
}

void Game::tapAbout(int x, int y) {
  if (hit::aboutBack.contains(x, y)) {
    click();
    titleMusic();
    screen = Title;
  }
}

void Game::tapResults(int x, int y) {
  if (hit::start.contains(x, y)) {
    newGame();
  } else if (hit::abort.contains(x, y)) {
    click();
    titleMusic();
    screen = Title;
    resetMoves();
  } else if (hit::resultsBanner.contains(x, y)) {
    // The first tap on the banner silences the results music; later taps show or hide the banner
    // without starting it again.
    stopSound();
    bannerShown = !bannerShown;
  } else {
    tapCommonButtons(x, y);
  }
}

}  // namespace ranqor
