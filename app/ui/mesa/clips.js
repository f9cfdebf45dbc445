// The clips table's columns by width, frame rates and the cells of the technical columns.

export const COLUMNAS_CLIPS = [
  { clave: 'dur', ancho: '58px', desde: 330, tecnica: false },
  { clave: 'fps', ancho: '74px', desde: 410, tecnica: true },
  { clave: 'res', ancho: '86px', desde: 500, tecnica: true },
  { clave: 'cam', ancho: 'minmax(90px,150px)', desde: 590, tecnica: false },
  { clave: 'codec', ancho: '118px', desde: 720, tecnica: true },
  { clave: 'hora', ancho: '64px', desde: 790, tecnica: false },
  { clave: 'mbps', ancho: '48px', desde: 840, tecnica: true },
  { clave: 'audio', ancho: '150px', desde: 990, tecnica: true },
  { clave: 'mb', ancho: '64px', desde: 1060, tecnica: true },
  { clave: 'modelo', ancho: 'minmax(90px,130px)', desde: 1150, tecnica: true },
];

export const columnasVisibles = (ancho) => COLUMNAS_CLIPS.filter((c) => c.desde <= ancho);
export const rejillaClips = (cols) => ['58px', 'minmax(0,1fr)', ...cols.map((c) => c.ancho)].join(' ');

// NTSC rates (r x 1000/1001 within 0.01) become exact; others three decimals.
export function normalizarFps(fps) {
  const r = Math.round(fps);
  const ntsc = (r * 1000) / 1001;
  if (Math.abs(fps - ntsc) <= 0.01) return ntsc;
  return Math.round(fps * 1000) / 1000;
}

export function textoFps(fps, idioma = 'es') {
  const t = String(Math.round(normalizarFps(fps) * 1000) / 1000);
  return idioma === 'es' ? t.replace('.', ',') : t;
}

// The most common normalised rate among the clips with technical data (ties: the first found).
export function fpsComun(archivos) {
  const cuentas = new Map();
  for (const x of archivos) {
    if (!x.tec || typeof x.tec.fps !== 'number') continue;
    const f = normalizarFps(x.tec.fps);
    cuentas.set(f, (cuentas.get(f) ?? 0) + 1);
  }
  let mejor = null, n = 0;
  for (const [f, c] of cuentas) if (c > n) [mejor, n] = [f, c];
  return mejor;
}

export const fpsDistinto = (fps, comun) => comun !== null && normalizarFps(fps) !== comun;

export const textoAudio = (a) => (typeof a === 'string' ? a.replace(/^PCM_S(\d+)(?:BE|LE)/, 'PCM $1 bit') : '');

export function textoMb(mb, idioma = 'es') {
  if (mb >= 1000) {
    const g = (mb / 1000).toFixed(1);
    return `${idioma === 'es' ? g.replace('.', ',') : g} GB`;
  }
  return `${mb} MB`;
}

// H:MM:SS from an hour on, else M:SS.
export function textoReloj(s) {
  const t = Math.max(0, Math.round(s));
  const h = Math.floor(t / 3600), m = Math.floor((t % 3600) / 60), x = t % 60;
  const dos = (n) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${dos(m)}:${dos(x)}` : `${m}:${dos(x)}`;
}
