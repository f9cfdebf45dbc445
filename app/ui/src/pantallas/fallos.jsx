// Failure screens: the boundary around the root and around each screen, the screen of a project
// whose state cannot be read, and the engine-unavailable alert.
import React, { useEffect, useState } from "react";
import { fallo_de, forma_corta, informe_de_fallo, enviar_soporte, project_error_kind } from "../errores.js";
import { CORREO_SOPORTE, campos_de_envio, enlace_correo } from "../ayuda.js";
import { invoke } from "../puente.js";
import { engine_query } from "../motor.js";
import { sonar } from "../sonidos.js";

const ROMPER = "quelmora.prueba.romper";

function Romper() {
  let romper = false;
  try {
    romper = localStorage.getItem(ROMPER) === "1";
  } catch {
    // no storage, no trigger
  }
  if (romper) throw new Error("Error de prueba: la pantalla se rompió a propósito");
  return null;
}

export class InterfaceFailureBoundary extends React.Component {
  constructor(props) {
    super(props);
    this.state = { fallo: null, clave: props.clave };
  }
  static getDerivedStateFromProps(props, state) {
    return props.clave !== state.clave ? { fallo: null, clave: props.clave } : null;
  }
  componentDidCatch(e, info) {
    console.error("[fallo de la interfaz]", e);
    this.setState({ fallo: fallo_de(e, info?.componentStack) });
  }
  render() {
    if (this.state.fallo)
      return <InterfaceFailureScreen fallo={this.state.fallo} t={this.props.t} idioma={this.props.idioma} proyecto={this.props.proyecto}
        alInicio={() => { this.setState({ fallo: null }); this.props.alInicio(); }} />;
    return (
      <>
        <Romper />
        {this.props.children}
      </>
    );
  }
}

export function InterfaceFailureScreen({ fallo, t, idioma, proyecto, alInicio }) {
  const [envio, setEnvio] = useState("antes");
  useEffect(() => {
    try {
      localStorage.removeItem(ROMPER);
    } catch {
      // nothing to remove
    }
  }, []);
  useEffect(() => setEnvio("antes"), [fallo.mensaje]);
  const f = t.falloInterfaz;
  const enviar = async () => {
    setEnvio("enviando");
    const version = await invoke("plugin:app|version").catch(() => "");
    const motor = await engine_query("informe", ...(proyecto ? ["--proyecto", proyecto.dir] : [])).then((r) => r?.texto ?? null, () => null);
    const informe = informe_de_fallo(fallo, { version: version || "", idioma, sistema: navigator.userAgent, motor });
    // The shell's support settings, as the help screen reads them: without the user's reply
    // address the report goes by mail.
    const ruta = await invoke("soporte").catch(() => null);
    if (!ruta?.direccion || !ruta?.correo) {
      const url = enlace_correo(CORREO_SOPORTE, `Quelmora ${version || ""} · ${forma_corta(fallo)}`.slice(0, 200), informe.slice(0, 1500));
      await invoke("plugin:opener|open_url", { url }).catch(() => {});
      setEnvio("antes");
      return;
    }
    setEnvio(await enviar_soporte(ruta.direccion, campos_de_envio({
      tipo: "problema", version, idioma, mensaje: forma_corta(fallo), nombreProyecto: proyecto?.nombre, informe, correo: ruta.correo,
    })));
  };
  return (
    <div className="alerta-centro" role="alert" data-pantalla="fallo">
      <h2>{f.titulo}</h2>
      <p>{f.texto}</p>
      <div className="botones">
        <button className="boton oro" disabled={envio === "enviando" || envio === "ok" || envio === "limite"} onClick={enviar}>
          {envio === "enviando" ? f.enviando : f.enviar}
        </button>
        <button className="boton gris" onClick={alInicio}>{f.volver}</button>
      </div>
      <p className="estado-envio">{f.estado[envio === "enviando" ? "antes" : envio]}</p>
      <p className="tenue seleccionable">{fallo.mensaje.slice(0, 200)}</p>
    </div>
  );
}

export function ProjectErrorScreen({ fallo, ocupado, t, idioma, reintentar, actualizar, informar, quitar }) {
  const k = project_error_kind(fallo.codigo, ocupado);
  const [probando, setProbando] = useState(false);
  useEffect(() => sonar("error"), [fallo.codigo]);
  const mensaje = fallo.mensaje?.[idioma] || t.motorNoArranca;
  const accion = k.accion ? fallo.accion?.[idioma] : "";
  const botones = {
    reintentar: [t.reintentar, async () => { setProbando(true); try { await reintentar(); } finally { setProbando(false); } }],
    actualizar: [t.errorProyecto.actualizar, actualizar],
    informar: [t.ayuda.informar, () => informar(mensaje)],
    quitar: [t.errorProyecto.quitar, quitar],
  };
  return (
    <div className="alerta-centro" role="alert" data-pantalla="error-proyecto" data-tipo={k.tipo}>
      <h2>{t.errorProyecto.titulo[k.tipo]}</h2>
      <p>{mensaje}</p>
      {accion ? <p className="accion">{accion}</p> : null}
      <div className="botones">
        {k.botones.map((b, i) => (
          <button key={b} data-boton={b} className={`boton ${i === 0 ? "oro" : "gris"}`} disabled={b === "reintentar" && probando} onClick={botones[b][1]}>
            {botones[b][0]}
          </button>
        ))}
      </div>
    </div>
  );
}

export function EngineUnavailableScreen({ tipo, t, reintentar, descargar, informar }) {
  const texto = tipo === "incompatible" ? t.motorMedio : t.motorNoArranca;
  return (
    <div className="alerta-centro" role="alert" data-pantalla="motor" data-tipo={tipo}>
      <p>{texto}</p>
      <div className="botones">
        {tipo === "incompatible" ? (
          <button className="boton oro" onClick={descargar}>{t.descargarQuelmora}</button>
        ) : (
          <button className="boton oro" onClick={reintentar}>{t.reintentar}</button>
        )}
        <button className="boton gris" onClick={() => informar(texto)}>{t.ayuda.informar}</button>
      </div>
    </div>
  );
}
