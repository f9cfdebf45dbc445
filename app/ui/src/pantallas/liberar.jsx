// The free-space dialog: what the project occupies, what freeing gives back and what stays; the
// busy, done, paused and no-room panels.
import React, { useEffect, useState } from "react";
import { filas_libera, liberable, panel_liberar, queda, tamano, AUDIO_VISIBLE } from "../espacio.js";

export function FreeSpaceDialog({ nombre, medida, fase, t, idioma, liberar, prepararVisor, cerrar }) {
  const l = t.liberar;
  const [huerfanos, setHuerfanos] = useState(false);
  const liberando = fase === "liberando";
  const panel = panel_liberar(liberando ? "pregunta" : fase, medida);
  const s = (b) => tamano(b, idioma);
  useEffect(() => {
    const tecla = (e) => {
      if (e.key !== "Escape" || liberando) return;
      e.preventDefault();
      e.stopImmediatePropagation();
      cerrar();
    };
    window.addEventListener("keydown", tecla, true);
    return () => window.removeEventListener("keydown", tecla, true);
  }, [liberando]);

  let titulo = l.titulo(nombre), textos = [], botones;
  const uno = (texto) => <button className="boton oro" autoFocus onClick={cerrar}>{texto}</button>;
  if (panel === "hecho") {
    titulo = l.listo(s(fase.liberado), nombre);
    textos = [l.hecho(s(fase.queda)), l.hechoSub, ...(fase.audio >= AUDIO_VISIBLE ? [l.hechoAudio(s(fase.audio))] : []), l.hechoResto];
    botones = uno(l.cerrar);
  } else if (panel === "sinLugar") {
    titulo = l.pausaTitulo(nombre);
    textos = [l.sinLugar(fase.sinLugar.disco, s(fase.sinLugar.necesario), s(fase.sinLugar.libre))];
    botones = uno(l.entendido);
  } else if (panel === "ocupado") {
    textos = [l.ocupado];
    botones = uno(l.cerrar);
  } else if (panel === "pausa") {
    titulo = l.pausaTitulo(nombre);
    textos = [l.pausaLinea(s(medida.ocupa)), medida.volver != null ? l.pausaVolver(s(medida.volver), medida.disco) : l.pausaVolverSin];
    botones = <><button className="boton gris" autoFocus onClick={cerrar}>{l.cerrar}</button>
      <button className="boton oro" data-accion="preparar-visor" onClick={() => { cerrar(); prepararVisor(); }}>{l.menuPausa}</button></>;
  } else if (panel === "nada") {
    textos = [l.nada(s(medida.ocupa))];
    botones = <button className="boton gris" autoFocus onClick={cerrar}>{l.no}</button>;
  }
  const estado = panel === "hecho" || panel === "sinLugar" || panel === "ocupado";
  return (
    <div className="velo-modal" onClick={(e) => e.target === e.currentTarget && !liberando && cerrar()}>
      <div className="hoja liberar" role="alertdialog" aria-labelledby="liberar-titulo" aria-describedby="liberar-textos" aria-busy={liberando} data-panel={panel}>
        <h2 id="liberar-titulo">{titulo}</h2>
        {panel === "pregunta" ? (
          <div id="liberar-textos">
            <p>{l.entrada(s(medida.ocupa), medida.disco, s(liberable(medida, huerfanos)))}</p>
            {filas_libera(medida).length ? (
              <div className="bloque"><h3>{l.seLibera}</h3>
                {filas_libera(medida).map((f) => <div key={f.clave} className="fila" data-fila={f.clave}><b>{l[f.fila]}</b> <span>{s(f.bytes)}</span><div className="segundo">{l[f.sub]}</div></div>)}
              </div>
            ) : null}
            <div className="bloque"><h3>{l.seQueda}</h3>
              <div className="fila"><b>{l.filaTrabajo}</b> <span>{s(queda(medida, huerfanos))}</span></div>
              <div className="fila"><b>{l.filaOriginales}</b> <span>{l.noSeTocan}</span></div>
              <div className="fila"><b>{l.filaExportado}</b> <span>{l.sigueFuncionando}</span></div>
            </div>
            <p className="segundo">{l.pie}</p>
            {medida.huerfanos_n > 0 ? (
              <label className="interruptor"><input type="checkbox" disabled={liberando} checked={huerfanos} onChange={(e) => setHuerfanos(e.target.checked)} />
                {l.huerfanos(medida.huerfanos_n, s(medida.huerfanos || 0))}</label>
            ) : null}
          </div>
        ) : <div id="liberar-textos" role={estado ? "status" : undefined}>{textos.map((x) => <p key={x}>{x}</p>)}</div>}
        <div className="botones">
          {panel === "pregunta" ? <>
            <button className="boton gris" autoFocus disabled={liberando} onClick={cerrar}>{l.no}</button>
            <button className="boton oro" disabled={liberando} data-accion="liberar" onClick={() => liberar(huerfanos)}>{liberando ? l.liberando : l.si(s(liberable(medida, huerfanos)))}</button>
          </> : botones}
        </div>
      </div>
    </div>
  );
}
