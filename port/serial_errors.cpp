#include "port/serial_errors.h"

namespace relay::port {

QString reasonFor(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::DeviceNotFoundError:
            return QStringLiteral("o dispositivo não existe");
        case QSerialPort::PermissionError:
            return QStringLiteral(
                "acesso negado: a porta está em uso por outro programa ou "
                "falta permissão para usá-la");
        case QSerialPort::OpenError:
            return QStringLiteral("a porta já está aberta");
        case QSerialPort::ResourceError:
            return QStringLiteral("o dispositivo deixou de responder (foi desconectado?)");
        case QSerialPort::UnsupportedOperationError:
            return QStringLiteral("o sistema não oferece esta configuração");
        case QSerialPort::WriteError:
            return QStringLiteral("falha ao enviar");
        case QSerialPort::ReadError:
            return QStringLiteral("falha ao receber");
        case QSerialPort::TimeoutError:
            return QStringLiteral("tempo esgotado");
        case QSerialPort::NotOpenError:
            return QStringLiteral("a porta não está aberta");
        case QSerialPort::NoError:
        case QSerialPort::UnknownError:
            break;
    }
    return QStringLiteral("erro do sistema");
}

QString describeFailure(const QString& what, QSerialPort::SerialPortError error,
                        const QString& systemText) {
    QString message = QStringLiteral("%1: %2").arg(what, reasonFor(error));
    if (!systemText.isEmpty()) {
        message += QStringLiteral(" [%1]").arg(systemText);
    }
    return message + QLatin1Char('.');
}

}  // namespace relay::port
