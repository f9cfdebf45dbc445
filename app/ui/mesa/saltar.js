// Jumps of the timeline to a clip: `irAClip` (its fragments in the current sequence) and `saltarA`
// (one instant of a clip, switching sequence when the current one does not show it).

const letra = (m, c) => m.datos.camaras[c]?.nombre ?? String.fromCharCode(65 + c);

// Whether the current sequence shows fragment p.
export function enVista(m, p) {
  if (!m.visible(p)) return false;
  if (m.vista === 'seleccionados') return Boolean(m.dec.el[p.id]);
  if (m.vista === 'rechazados') return !m.dec.el[p.id];
  if (m.vista === 'cambios') return m.manual.has(p.id);
  return true;
}

export const planosEnVista = (m, a) => m.datos.planos.filter((p) => p.a === a && enVista(m, p));

function mostrarCamara(m, c) {
  if (m.camVisible(c)) return;
  m.ocultas.delete(c);
  m.toast('camaraVisible', letra(m, c));
  m.recalcular();
}

function terminar(m, reproducir) {
  m.ui = m.ui || {};
  m.ui.tocada = true;
  if (reproducir) m.ui.visor?.reproducir?.();
  else m.ui.visor?.parar?.();
  m.avisar();
}

export function irAClip(m, a, ancho = 0) {
  const x = m.datos.archivos[a];
  if (!x) return;
  mostrarCamara(m, x.c);
  let lista = planosEnVista(m, a);
  if (!lista.length && m.vista !== 'completa' && m.vista !== 'hora') {
    m.toast('aCompleta', x.n);
    m.vista = 'completa';
    lista = [];
  }
  m.cabezal = { a, off: lista[0]?.i ?? 0, ancho };
  m.sel = new Set(lista.map((p) => p.id));
  m.foco = lista[0]?.id ?? null;
  terminar(m, false);
}

// False when the clip is missing, disconnected or queued.
export function saltarA(m, a, off, ancho = 0, reproducir = false) {
  const x = m.datos.archivos[a];
  if (!x || x.estado === 'falta' || x.estado === 'cola') return false;
  mostrarCamara(m, x.c);
  const contiene = (p) => p.a === a && p.i <= off && off < p.f;
  if (m.vista !== 'completa' && m.vista !== 'hora' && !m.datos.planos.some((p) => contiene(p) && enVista(m, p))) {
    if (m.datos.camaras.length > 1) {
      m.vista = 'hora';
      m.toast('horaReal');
    } else {
      m.vista = 'completa';
      m.toast('aCompleta', x.n);
    }
  }
  m.cabezal = { a, off: Math.max(0, off - 1), ancho };
  const p = m.datos.planos.find((q) => contiene(q) && enVista(m, q));
  m.sel = new Set(p ? [p.id] : []);
  m.foco = p?.id ?? null;
  terminar(m, reproducir);
  return true;
}
