// Active time on the table, per project: 5 s counted every 5 s while the page is visible and the
// viewer plays or the user did something within 120 s; every 60 s gathered (and on closing) go to
// the project's entry under `ruvo.tiempoMesa` with the current length of the material.

export const CLAVE_TIEMPO = 'ruvo.tiempoMesa';
export const PASO_S = 5;
const QUIETO_MS = 120000;
const VOLCAR_S = 60;

function leer(almacen) {
  try {
    const d = JSON.parse(almacen.getItem(CLAVE_TIEMPO) || '{}');
    return d && typeof d === 'object' && !Array.isArray(d) ? d : {};
  } catch {
    return {};
  }
}

// `material()`: seconds of material now; `visible()`: the page is shown and focused;
// `reproduce()`: the viewer plays.
export function contarTiempo({ almacen, carpeta, material, visible, reproduce, ahora = () => Date.now() }) {
  let junto = 0;
  let ultima = -Infinity;
  const volcar = () => {
    if (!junto) return;
    const d = leer(almacen);
    const e = d[carpeta];
    junto = Math.max(0, junto);
    if (e && typeof e === 'object') {
      const mat = material();
      d[carpeta] = { ...e, s: (Number(e.s) || 0) + junto, mat: mat > 0 ? mat : e.mat };
      try {
        almacen.setItem(CLAVE_TIEMPO, JSON.stringify(d));
      } catch {
        // a full or missing store keeps nothing
      }
    }
    junto = 0;
  };
  return {
    actividad() { ultima = ahora(); },
    tic() {
      if (!visible() || !(reproduce() || ahora() - ultima <= QUIETO_MS)) return;
      junto += PASO_S;
      if (junto >= VOLCAR_S) volcar();
    },
    cerrar: volcar,
  };
}
