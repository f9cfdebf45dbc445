// Settling the table's changes with the engine: the controls handed to the queue, then a quick
// rebuild; with a delay, calls within one burst share one settle and one completion.
import { cargarMesa } from './modelo.js';

const esRetenido = (e) => e?.codigo === 'retenido' || e?.message === 'retenido';

// m: the model; cola: its queue; demora: ms; programar/cancelar: the timer.
export function programarAsiento(m, cola, demora = 700, programar = setTimeout, cancelar = clearTimeout) {
  let reloj = null;
  let espera = null;

  async function asentar() {
    try {
      cola.ajustes(m.aj);
      await cola.asentar();
      m.ui.sinAsentar = m.ui.retenido = false;
      await cargarMesa(cola, () => m);
    } catch (e) {
      m.ui.sinAsentar = true;
      m.ui.retenido = esRetenido(e);
      m.toast(m.ui.retenido ? 'retenido' : 'sinAsentar');
    }
    m.avisar();
  }

  // While a settle waits out its delay or runs, the table read again included, the model carries
  // its completion in `ui.asentando`: what names the cut's run (the export sheet) waits on it.
  const seguir = (p) => {
    m.ui.asentando = p;
    const fin = () => {
      if (m.ui.asentando === p) m.ui.asentando = null;
    };
    p.then(fin, fin);
    return p;
  };

  const disparar = () => {
    const e = espera;
    reloj = null;
    espera = null;
    asentar().then(e.listo);
  };

  function asiento(conDemora = true) {
    if (!conDemora) return seguir(asentar());
    if (reloj !== null) cancelar(reloj);
    if (!espera) {
      let listo;
      espera = { promesa: seguir(new Promise((ok) => (listo = ok))) };
      espera.listo = listo;
    }
    const e = espera;
    reloj = programar(disparar, demora);
    return e.promesa;
  }
  // A settle still waiting out its delay starts now (the table is left): the queue is busy with
  // it at once, so a send waits for it. Nothing when none waits.
  asiento.ya = () => {
    if (reloj === null) return;
    cancelar(reloj);
    disparar();
  };
  return asiento;
}
