// Where the user was on the table, per project folder, under `ruvo.recuerdo`: the sequence, the
// clip and offset under the playhead, the seconds visible, the selection and the focus.
export const CLAVE_RECUERDO = 'ruvo.recuerdo';
const SECUENCIAS = new Set(['hora', 'completa', 'seleccionados', 'rechazados', 'cambios']);
const MAX_SEL = 500;

const objeto = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);

function leerTodo(almacen) {
  try {
    const d = JSON.parse(almacen.getItem(CLAVE_RECUERDO) || '{}');
    return objeto(d) ? d : {};
  } catch {
    return {};
  }
}

// The record of model m at playhead `cabezal` ({ruta, off, vis}, any of them missing).
export function registroLugar(m, cabezal = {}) {
  return {
    v: m.vista, ruta: cabezal.ruta ?? null, off: cabezal.off ?? 0, vis: cabezal.vis ?? 0,
    sel: [...(m.sel || [])].slice(0, MAX_SEL), foco: m.foco ?? null,
  };
}

// Stores `rec` for `carpeta` when its text differs from `ultimo`; returns the text now stored.
export function guardarLugar(almacen, carpeta, rec, ultimo = null) {
  const texto = JSON.stringify(rec);
  if (texto === ultimo) return ultimo;
  try {
    const d = leerTodo(almacen);
    d[carpeta] = rec;
    almacen.setItem(CLAVE_RECUERDO, JSON.stringify(d));
  } catch {
    // Nothing remembered this time.
  }
  return texto;
}

export function leerLugar(almacen, carpeta) {
  const r = leerTodo(almacen)[carpeta];
  return objeto(r) ? r : null;
}

// Puts model m back where `rec` says. `colocar(ruta, off)` places the playhead (false when the clip
// is gone), `ver(segundos)` zooms, `total` is the sequence's length (or gives it once the sequence
// is back). True when the place differs from a fresh start (the screen then says so).
export function volverAlLugar(m, rec, { colocar = () => false, ver = () => {}, total = 0 } = {}) {
  if (!rec) return false;
  let distinto = false;
  m.vista = SECUENCIAS.has(rec.v) ? rec.v : 'completa';
  if (m.vista !== 'completa') distinto = true;
  const existe = (id) => m.datos.planos.some((p) => p.id === id);
  const sel = (Array.isArray(rec.sel) ? rec.sel : []).filter((id) => typeof id === 'string' && existe(id));
  m.sel = new Set(sel);
  if (sel.length) distinto = true;
  const largo = typeof total === 'function' ? total() : total;
  if (Number.isFinite(rec.vis) && rec.vis > 0 && rec.vis < largo) {
    ver(rec.vis);
    distinto = true;
  }
  const off = Number.isFinite(rec.off) ? rec.off : 0;
  if (typeof rec.ruta === 'string' && m.datos.archivos.some((x) => x.ruta === rec.ruta)) {
    if (colocar(rec.ruta, off) !== false && off > 1) distinto = true;
  } else if (typeof rec.ruta === 'string' && m.vista === 'cambios' && m.manual.size === 0) {
    distinto = true;
  }
  if (rec.foco === null || rec.foco === undefined || existe(rec.foco)) m.foco = rec.foco ?? null;
  return distinto;
}
