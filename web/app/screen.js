// Reads the text off the DOS screen as the emulator draws it: the text
// mode's cells (80 by 25) are matched against the glyphs of a line of
// known characters shown first (learnFont), so that what a program wrote
// can be shown as text.

function grid(frame) {
  const { width, height } = frame;
  if (width % 80 !== 0 || height % 25 !== 0)
    return null;
  return { cw: width / 80, ch: height / 25 };
}

// The lit pixels of one cell, as a string of 0 and 1.
function cellMask(frame, g, col, row) {
  const { width, data } = frame;
  let s = '';
  for (let y = row * g.ch; y < (row + 1) * g.ch; y++) {
    for (let x = col * g.cw; x < (col + 1) * g.cw; x++) {
      const i = (y * width + x) * 4;
      s += data[i] + data[i + 1] + data[i + 2] > 192 ? '1' : '0';
    }
  }
  return s;
}

const blank = (mask) => mask.indexOf('1') < 0;

// The glyphs of the characters of line, shown from the screen's top left
// corner (80 to a row); null while the screen does not show them yet.
export function learnFont(frame, line) {
  const g = grid(frame);
  if (!g)
    return null;
  const glyphs = new Map();
  for (let i = 0; i < line.length; i++) {
    const mask = cellMask(frame, g, i % 80, Math.floor(i / 80));
    if ((line[i] === ' ') !== blank(mask))
      return null;
    if (line[i] !== ' ')
      glyphs.set(mask, line[i]);
  }
  const after = line.length;
  if (!blank(cellMask(frame, g, after % 80, Math.floor(after / 80))))
    return null;
  return { glyphs, size: g.cw * g.ch };
}

function nearest(font, mask) {
  let best = ' ', bestDistance = font.size * 0.12;
  for (const [m, c] of font.glyphs) {
    let d = 0;
    for (let i = 0; i < m.length && d < bestDistance; i++)
      if (m[i] !== mask[i])
        d++;
    if (d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

// The screen's text, its rows without trailing blanks, without the blank
// rows at its end.
export function screenText(frame, font) {
  const g = grid(frame);
  if (!g || !font)
    return '';
  const rows = [];
  for (let row = 0; row < 25; row++) {
    let s = '';
    for (let col = 0; col < 80; col++) {
      const mask = cellMask(frame, g, col, row);
      s += blank(mask) ? ' ' : font.glyphs.get(mask) || nearest(font, mask);
    }
    rows.push(s.trimEnd());
  }
  while (rows.length && rows[rows.length - 1] === '')
    rows.pop();
  return rows.join('\n');
}
