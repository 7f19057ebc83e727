// Code page 437, the DOS character set, as Unicode.
const high = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const table = [];
for (let b = 0; b < 128; b++)
  table.push(String.fromCharCode(b));
table.push(...high);

// Text as DOS wrote it: bytes above 0x7F become their DOS characters; the
// control characters (line ends, tabs) stay what they are.
export function fromCp437(bytes) {
  let s = '';
  for (const b of bytes)
    s += table[b];
  return s;
}

export function hexBytes(hex) {
  const out = new Uint8Array(hex.length >> 1);
  for (let i = 0; i < out.length; i++)
    out[i] = parseInt(hex.substr(i * 2, 2), 16);
  return out;
}
