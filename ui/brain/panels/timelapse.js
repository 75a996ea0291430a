// The time-lapse: a button that plays the vault growing day by day, and the
// day shown while it plays.
import { dateWords } from "../deadlines.js";
import { filmDays } from "../timelapse.js";

// About a tenth of a second a day, within 4 to 15 seconds in all.
export function filmDuration(dayCount) {
  return Math.min(15000, Math.max(4000, dayCount * 100));
}

// The day index at `elapsed` ms into a film of `dayCount` days and `duration` ms.
export function filmIndex(elapsed, duration, dayCount) {
  const progress = Math.min(1, elapsed / duration);
  return Math.min(dayCount - 1, Math.floor(progress * dayCount));
}

// elements: { play, date }; canDraw: whether there is a picture to play in.
export function mountTimelapse({ play, date }, state, { canDraw }) {
  const window = play.ownerDocument.defaultView;
  let frame = 0;

  play.addEventListener("click", () => {
    if (state.film) {
      state.stopFilm();
      return;
    }
    if (!state.model || !canDraw) return;
    const days = filmDays(state.model);
    if (days.days.length === 0) {
      state.tell("None of these notes has a day it was made, so there is no time-lapse to play.");
      return;
    }
    const start = window.performance.now();
    const duration = filmDuration(days.days.length);
    state.startFilm(days);
    const step = (now) => {
      if (!state.film) return;
      const elapsed = now - start;
      state.showFilmDay(filmIndex(elapsed, duration, days.days.length));
      if (elapsed < duration) frame = window.requestAnimationFrame(step);
      else state.stopFilm();
    };
    frame = window.requestAnimationFrame(step);
  });

  state.on("film", () => {
    const film = state.film;
    if (!film) window.cancelAnimationFrame(frame);
    play.textContent = film ? "Stop time-lapse" : "Play time-lapse";
    play.setAttribute("aria-pressed", String(Boolean(film)));
    date.hidden = !film;
    if (film && film.index >= 0) date.textContent = dateWords(film.days[film.index]);
  });
}
